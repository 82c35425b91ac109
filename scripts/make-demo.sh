#!/usr/bin/env bash
# Makes a demonstration folder of about twenty databases and an Oracle client
# simulator scenario for them (most up, some down, one locked, one disabled),
# then starts dorvex on it with settings of its own, so dorvex can be seen at
# work without an Oracle server. Nothing of the user's own settings is used
# or changed.
#
#   scripts/make-demo.sh [--build DIR] [--view large|small|list|details]
#                        [--shot FILE.png [--wait SECONDS]] [--keep DIR]
#
# --shot saves the window as a PNG after --wait seconds (8 by default) and
# ends dorvex. Qt draws the window into the file itself, so no screenshot
# tool is needed; without a display it runs on Qt's offscreen platform:
#   scripts/make-demo.sh --view details --shot /tmp/dorvex.png
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
view=details
shot=""
wait_s=8
keep=""
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build="$2"; shift 2 ;;
        --view) view="$2"; shift 2 ;;
        --shot) shot="$2"; shift 2 ;;
        --wait) wait_s="$2"; shift 2 ;;
        --keep) keep="$2"; shift 2 ;;
        -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "make-demo.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
case "$view" in
    large) mode=0 ;; small) mode=1 ;; list) mode=2 ;; details) mode=3 ;;
    *) echo "make-demo.sh: --view is large, small, list or details" >&2; exit 2 ;;
esac

dorvex="$build/src/dorvex"
ctl="$build/src/dorvexctl"
sim="$build/tests/support/ocisim/libdorvex_ocisim.so"
for f in "$dorvex" "$ctl" "$sim"; do
    if [ ! -e "$f" ]; then
        echo "make-demo.sh: $f is missing; build the targets dorvex, dorvexctl and dorvex_ocisim in $build" >&2
        exit 1
    fi
done

if [ -n "$keep" ]; then
    demo="$keep"
    rm -rf "$demo"
    mkdir -p "$demo"
else
    demo="$(mktemp -d "${TMPDIR:-/tmp}/dorvex-demo-XXXXXX")"
    trap 'rm -rf "$demo"' EXIT
fi
folder="$demo/databases"
mkdir -p "$folder" "$demo/config/Korvanta" "$demo/data"
export XDG_CONFIG_HOME="$demo/config"
export XDG_DATA_HOME="$demo/data"

cat > "$demo/config/Korvanta/dorvex.conf" <<CONF
[Settings]
dvxfileLocation=$folder/
timeSlider=2
firstTime=1
logToFile=1
fileName=$demo/dorvex.log
indicateOk=1
lockOnInvalidPw=0
showPopup=0
showTray=0
askBeforeDelete=0
posViewMode=$mode

[ColumnManager]
DescrLength=130
DbNameLength=90
UsernameLength=70
LastCheckedLength=140
ElapsedLength=70
IntervalLength=60
MessageLength=420
HostnameLength=90
CONF

# description  connect-id  server  interval  [disabled]
add() {
    local extra=()
    [ "${5:-}" = disabled ] && extra+=(--disabled)
    echo tiger | "$ctl" add "$1" --database "$2" --user scott --server "$3" --interval "$4" \
        --folder "$folder" "${extra[@]}" >/dev/null
}
add "Billing"          BILLING    dbprod01 1
add "Billing standby"  BILLSTBY   dbprod02 1
add "CRM"              CRM        dbprod03 1
add "CRM reporting"    CRMREP     dbrep01  2
add "Data warehouse"   DWH        dbdwh01  5
add "DWH staging"      DWHSTG     dbdwh02  5
add "Finance"          FIN        dbprod04 1
add "HR"               HRPROD     dbprod05 2
add "Inventory"        INVENTORY  dbprod06 1
add "Logistics"        LOGISTICS  ""       1
add "Marketing"        MARKETING  dbtest01 5
add "Orders"           ORDERS     dbprod07 1
add "Payroll"          PAYROLL    dbprod08 1
add "Portal"           PORTAL     dbweb01  1
add "Procurement"      PROCURE    dbprod09 2
add "Sales test"       SALESTST   dbtest02 5
add "Shop"             SHOP       dbweb02  1
add "Support"          SUPPORT    dbprod10 1
add "Archive"          ARCHIVE    dbarc01  10 disabled
add "Warehouse"        WAREHOUSE  dbprod11 1

cat > "$demo/scenario.ini" <<'SCEN'
version = 19.3.0.0.0

[*]
delay = 40
terminal = UNKNOWN
program = oracle@dbprod00 (PMON)

[BILLING]
delay = 35
[BILLSTBY]
error = 12541
text = ORA-12541: TNS:no listener
[CRM]
delay = 60
[DWH]
delay = 250
[FIN]
delay = 25
[LOGISTICS]
delay = 50
program = oracle@dbprod12 (PMON)
[MARKETING]
error = 12514
text = ORA-12514: TNS:listener does not currently know of service requested in connect descriptor
[PAYROLL]
error = 28000
text = ORA-28000: the account is locked
[PORTAL]
delay = 15
[SALESTST]
error = 1033
text = ORA-01033: ORACLE initialization or shutdown in progress
[SHOP]
delay = 80
SCEN

export DORVEX_OCI_LIBRARY="$sim"
export DORVEX_OCISIM_SCENARIO="$demo/scenario.ini"
echo "demo folder: $folder"
echo "log file:    $demo/dorvex.log"

if [ -z "$shot" ]; then
    "$dorvex"
    exit $?
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
rm -f "$shot"
DORVEX_SCREENSHOT="$shot" DORVEX_SCREENSHOT_DELAY="$wait_s" "$dorvex"
if [ ! -s "$shot" ]; then
    echo "make-demo.sh: no screenshot was written to $shot" >&2
    exit 1
fi
echo "screenshot:  $shot"
