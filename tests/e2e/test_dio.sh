#!/usr/bin/env bash
# Digital I/O cards on the stand-in libraries beside Vorn.exe (CBW32.DLL,
# DRVLNX32.DLL, inpout32.dll from tools/diostand), chosen by Ristel's
# PIO_Address: trigger loops on every route and for PIO12 and qPIO12 (an
# OUTPUT at the clock-on frame reaches the stand-in's log, diodrive pulls
# Bit2 low a known delay after that write, and the .qeb holds a positive
# RT equal to the delay plus the wait for the card's next read, or for
# qPIO12 the next 1 ms sample, whose time it keeps);
# REVERTOUTPUT pulses and the resting value at set-up and release;
# INVERTOUTPUT's complements; no DriverLINX output after the run's close,
# with the KeithleyDLL driver; and the set-up and run-time failures: no
# libraries, an injected DriverLINX failure, a second card.
# Runs alone: judges the timing of the card's reads and writes.
set -u
. "$E2E_LIB"
e2e_init
top=$(cd "$(dirname "$E2E_LIB")/../.." && pwd)
tools=$(dirname "$RISTELSTUB_EXE")
diodrive="$tools/diodrive.exe"
check="$top/tests/e2e/diocheck.py"

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
for dll in CBW32.DLL DRVLNX32.DLL inpout32.dll; do
    cp "$tools/$dll" "$E2E_DIR/" || fail "no stand-in $dll in $tools"
done
wdir=$(e2e_winepath "$E2E_DIR")
pioaddress='HKCU\SOFTWARE\Ristel\5\PIO_Address'
keithley='HKCU\SOFTWARE\Ristel\5\KeithleyDLL'
cleanregistry() {
    wine reg delete "$pioaddress" /f >/dev/null 2>&1
    wine reg delete "$keithley" /f >/dev/null 2>&1
    wine reg delete "$E2E_HISTORY" /f >/dev/null 2>&1
}
trap 's=$?; cleanregistry; (exit $s); e2e_cleanup' EXIT

setaddress() {
    wine reg add "$pioaddress" /ve /d "$1" /f >/dev/null 2>&1 || fail "cannot set PIO_Address"
}
drive() {
    wine "$diodrive" "$wdir" "$@" </dev/null
}

# The state is shared with a Linux program that maps the same file.
drive init || fail "diodrive cannot make the state"
python3 - "$E2E_DIR/diostate.bin" <<'PY' || fail "Linux does not see the stand-ins' state"
import mmap, struct, sys
with open(sys.argv[1], "r+b") as f:
    m = mmap.mmap(f.fileno(), 0)
    assert struct.unpack_from("<I", m, 0)[0] == 0x56444931, "no magic"
    struct.pack_into("<i", m, 4, 0x5A)
PY
drive driver | tr -d '\r' | grep -qx 'lines a 5a b ff' || fail "Windows does not see Linux's write"
drive set b 3c
python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(12); sys.exit(struct.unpack_from('<i', d, 8)[0] != 0x3c)" \
    "$E2E_DIR/diostate.bin" || fail "Linux does not see Windows's write"

# items NAME PARAMETERS: four items whose clock-on frame outputs 5.
items() {
    printf '%s\r\n' "<VIDEOMODE DESKTOP>$2<CONTINUOUSRUN><MSFRAMEDURATION 200><TIMEOUT 3000><RECORDCLOCKONTIME>" \
        '+1 "+" / <OUTPUT 5> * "A" ;' '+2 "+" / <OUTPUT 5> * "B" ;' '+3 "+" / <OUTPUT 5> * "C" ;' \
        '+4 "+" / <OUTPUT 5> * "D" ;' '0 "The end" ;' > "$E2E_DIR/$1.itm"
}

# trigger NAME ADDRESS ROUTE VALUE DELAY WINDOW PARAMETERS: a run whose
# four trigger outputs of VALUE are answered by Bit2 DELAY ms later; each
# RT must be the time to the stand-in's first read that saw the edge (see
# diocheck.py); WINDOW is how often the card is read, to which a busy
# machine may add a late tick.
trigger() {
    local name=$1 route=$3 value=$4 delay=$5 window=$6
    setaddress "$2"
    items "$name" "$7"
    drive init
    drive answer "$route" "$value" 2 "$delay" 150 4 60 > "$E2E_DIR/$name.answers" &
    local answer=$!
    timeout $((60 * E2E_SCALE)) wine "$E2E_DIR/Vorn.exe" -d3d -run "$wdir\\$name.itm" </dev/null >/dev/null 2>&1
    local status=$?
    wait $answer || fail "$name: the harness did not see four trigger outputs"
    [ $status -eq 1 ] || fail "$name: Vorn ended with $status"
    drive log > "$E2E_DIR/$name.log"
    python3 "$check" rt "$E2E_DIR/$name.qeb" "$E2E_DIR/$name.answers" "$E2E_DIR/$name.log" \
        "$route" "$delay" "$window" 4 >&2 ||
        fail "$name: the RTs do not match the harness's edges"
}

# Polled cards (on the Universal Library and DriverLINX) read every 4 ms
# while a response is awaited; a queued card (on inpout32.dll) keeps the
# time of the 1 ms sample that saw the edge.
trigger cb 'InstaCal Board 0' cb 5 120 5 '<REVERTOUTPUT 20, 0><INPUTDEVICE PIO12, 10, 4>'
python3 "$check" pulses "$E2E_DIR/cb.log" cb 5 0 20 4 >&2 ||
    fail "REVERTOUTPUT pulses or the resting value are wrong"
wine reg add "$keithley" /ve /d "KPCITEST.DLL" /f >/dev/null 2>&1
trigger dlx 'DriverLINX Device 1' dlx 5 120 5 '<INPUTDEVICE PIO12output16, 10, 4>'
python3 "$check" closed "$E2E_DIR/dlx.log" >&2 || fail "DriverLINX output after the close"
drive driver | tr -d '\r' | grep -qx 'driver KPCITEST.DLL' || fail "KeithleyDLL was not the driver"
trigger inp 'inpout32.dll 378 379' inp 0xFFFA 120 2 '<INPUTDEVICE qPIO12, 10, 1><INVERTOUTPUT>'
grep -q ' Out32 888 65530 ' "$E2E_DIR/inp.log" || fail "INVERTOUTPUT did not write the complement"

# An injected DriverLINX failure while the resting value goes out on the
# first tick (channel 0 written, channel 1 fails): the channel text in an
# error box, and the card writes nothing more.  The 24-bit card has no
# input thread, whose own requests would count too.
setaddress 'DriverLINX Device 1'
items fail '<INPUTDEVICE PIO12output24>'
drive init
drive fail DriverLINX 9 1 2
wine "$E2E_DIR/Vorn.exe" -d3d -run "$wdir\\fail.itm" </dev/null >/dev/null 2>&1 &
vorn=$!
box_expect Error "Error 9 using DriverLINX device
Stand-in DriverLINX error 9

The DriverLINX device needs to be configured manually
to have all channels as OUTPUT for pio12output24." OK ||
    fail "no DriverLINX failure box"
wait_exit $vorn 60 >/dev/null
drive log > "$E2E_DIR/fail.log"
writes=$(awk '$3 == "DriverLINX" && $4 == 4' "$E2E_DIR/fail.log" | wc -l)
[ "$writes" -eq 2 ] || fail "the card wrote $writes times, want one good and one failed write"

# Set-up failures, in syntax checks: a second card; no libraries at all.
printf '%s\r\n' '<VIDEOMODE DESKTOP><MSFRAMEDURATION 200><INPUTDEVICE PIO12><INPUTDEVICE qPIO12>' \
    '1 "one" ;' > "$E2E_DIR/two.itm"
setaddress 'InstaCal Board 0'
startcheck two.itm
waitline 'Multiple PIO devices not allowed.' || fail "no line about the second card"
leave
rm -f "$E2E_DIR"/*.DLL "$E2E_DIR"/*.dll
printf '%s\r\n' '<VIDEOMODE DESKTOP><MSFRAMEDURATION 200><INPUTDEVICE PIO12>' '1 "one" ;' \
    > "$E2E_DIR/none.itm"
setaddress 'InstaCal Board 3'
startcheck none.itm
waitline 'Error 1 Setting up InstaCal Board 3' || fail "no set-up error without the library"
tr -d '\r' < "$E2E_DIR/diagnostics.txt" | grep -A1 -xF 'Error 1 Setting up InstaCal Board 3' |
    tail -1 | grep -qxF 'library not loaded' || fail "the error's text is not 'library not loaded'"
leave
exit 0
