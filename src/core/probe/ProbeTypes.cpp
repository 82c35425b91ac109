/*
 * Registers both probe structs as Qt meta-types for queued signal delivery.
 */
#include "ProbeTypes.h"

void RegisterProbeTypes()
{
    qRegisterMetaType<ProbeParams>();
    qRegisterMetaType<ProbeResult>();
}
