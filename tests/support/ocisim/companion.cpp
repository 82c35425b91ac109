// The companion library of the simulator's Instant Client form: it only has
// to be there, found by the dynamic loader, for the client to load.
extern "C" __attribute__((visibility("default"))) int dorvex_ocisim_companion_ready()
{
    return 1;
}
