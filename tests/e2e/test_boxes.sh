#!/usr/bin/env bash
# The start-up boxes that can be provoked here, with their exact texts:
# the "Use Direct3D?" question on Windows 8 or later (asked once, the answer
# stored), and the calibrated sound driver missing without an audio driver.
set -u
. "$E2E_LIB"
e2e_init

# Under a "Program Files" folder Vorn is not in automode, so it asks.
prog="$WINEPREFIX/drive_c/Program Files/VornE2E"
mkdir -p "$prog"
cp "$VORN_EXE" "$prog/Vorn.exe"
exe='C:\Program Files\VornE2E\Vorn.exe'

restore() {
    wine reg delete 'HKCU\SOFTWARE\Ristel\5\Video_Driver\0' /f >/dev/null 2>&1
    wine reg delete 'HKCU\SOFTWARE\Ristel\5\Sound_Driver' /f >/dev/null 2>&1
    wine reg delete 'HKCU\Software\Wine' /v Version /f >/dev/null 2>&1
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Audio /f >/dev/null 2>&1
    wine reg delete 'HKCU\SOFTWARE\Ristel\5\Use_D3D' /f >/dev/null 2>&1
    rm -rf "$prog"
}
trap 's=$?; restore; (exit $s); e2e_cleanup' EXIT
restore
mkdir -p "$prog" && cp "$VORN_EXE" "$prog/Vorn.exe"
# Outside automode the drivers come from the calibration program's keys.
wine reg add 'HKCU\SOFTWARE\Ristel\5\Video_Driver\0' /ve /d "0 DirectDraw HAL" /f >/dev/null 2>&1 ||
    fail "cannot set the video driver"
wine reg add 'HKCU\SOFTWARE\Ristel\5\Sound_Driver' /ve /d "Primary Sound Driver" /f >/dev/null 2>&1 ||
    fail "cannot set the sound driver"
# Windows 10 as the program sees it.
wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1 || fail "cannot set the Windows version"

question="It appears that you have Windows 8 (or later), it is strongly recommended that you use Direct3D for rendering instead of the classic and now emulated DirectDraw renderer that is likely to produce display errors that VORN can't detect.

Do you wish to do so?"

wine "$exe" -run 'C:\none.rtf' </dev/null >/dev/null 2>&1 &
vorn=$!
box_expect "Use Direct3D?" "$question" No 1 || fail "the renderer question"
wait_exit $vorn 30
[ $? -eq 1 ] || fail "Vorn did not end after its command-line run"
stored=$(wine reg query 'HKCU\SOFTWARE\Ristel\5\Use_D3D' /ve 2>/dev/null | tr -d '\r' | awk '/REG_SZ/ {print $NF}')
[ "$stored" = "0" ] || fail "the answer was not stored as \"0\" (got '$stored')"
head -1 "$prog/diagnostics.txt" | grep -q '^VORN Vers\. 6\.3\.5\.1 ' ||
    fail "a DirectDraw start outside automode has the plain title"

# The stored answer: no question the next time.
wine "$exe" -run 'C:\none.rtf' </dev/null >/dev/null 2>&1 &
vorn=$!
E2E_BOX_TIMEOUT=1500 box_expect "Use Direct3D?" "" No 2>/dev/null && fail "asked a second time"
wait_exit $vorn 30

# No audio driver: the calibrated sound driver is not there, which is
# reported and Vorn goes on without sound.
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d "" /f >/dev/null 2>&1
wine "$exe" -run 'C:\none.rtf' </dev/null >/dev/null 2>&1 &
vorn=$!
box_expect "Error" "Invalid Sound Driver Name <Primary Sound Driver> from Registry Key <SOFTWARE\Ristel\5\Sound_Driver>" OK 1 ||
    fail "the sound driver box"
wait_exit $vorn 30
[ $? -eq 1 ] || fail "Vorn should go on without sound"
grep -q '^Cannot open file <C:\\none.rtf>' "$prog/diagnostics.txt" || fail "Vorn did not go on without sound"
exit 0
