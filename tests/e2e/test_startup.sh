#!/usr/bin/env bash
# Start-up end to end: a command-line run of a missing item file (quoted,
# with blanks) is reported in diagnostics.txt under its dated header and the
# run's title and item-file lines, Vorn
# ends after it with 1, and Cumudiags decides whether diagnostics.txt grows
# across starts.
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"
diag="$E2E_DIR/diagnostics.txt"
header='^Automode VORN Vers\. 6\.3\.5\.1 [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} on machine [^ ]+ under Windows [0-9]+\.[0-9]+\.[0-9]+'$'\r''$'

runvorn() {
    wine "$E2E_DIR/Vorn.exe" "$@" </dev/null >/dev/null 2>&1 &
    wait_exit $! 30
}

setcumudiags() {
    wine reg delete 'HKCU\SOFTWARE\Ristel\5\Cumudiags' /f >/dev/null 2>&1
    [ -z "$1" ] || wine reg add 'HKCU\SOFTWARE\Ristel\5\Cumudiags' /ve /d "$1" /f >/dev/null 2>&1 ||
        fail "cannot set Cumudiags"
}

# The name: "-run", then a name with blanks, which the command line carries
# in quotes (Wine quotes an argument with blanks as a shell would), with
# blanks after it inside the quotes.
setcumudiags ""
runvorn -run 'C:\no such folder\item file.rtf  '
rc=$?
[ $rc -eq 1 ] || fail "a command-line run ended with $rc, not 1"
[ "$(wc -l < "$diag")" -eq 4 ] || { cat "$diag"; fail "diagnostics.txt should hold four lines"; }
sed -n 1p "$diag" | grep -Eq "$header" || { cat -A "$diag"; fail "header line"; }
[ "$(sed -n 2p "$diag")" = $'Automode VORN Vers. 6.3.5.1\r' ] || { cat -A "$diag"; fail "the run's title line"; }
[ "$(sed -n 3p "$diag")" = $'Item File <C:\\no such folder\\item file.rtf> \r' ] ||
    { cat -A "$diag"; fail "the item file line"; }
[ "$(sed -n 4p "$diag")" = $'Cannot open file <C:\\no such folder\\item file.rtf>\r' ] ||
    { cat -A "$diag"; fail "the missing file's line"; }

# A bare argument is the item file too; a second start recreates the file.
runvorn 'C:\other place\bare.itm'
[ "$(grep -c 'on machine' "$diag")" -eq 1 ] || fail "without Cumudiags the file is recreated"
grep -q '^Cannot open file <C:\\other place\\bare.itm>' "$diag" || { cat -A "$diag"; fail "bare argument"; }

# Cumudiags non-zero: each start appends its header.
setcumudiags 1
runvorn -run 'C:\a.rtf'
runvorn -run 'C:\b.rtf'
[ "$(grep -Ec "$header" "$diag")" -eq 3 ] || { cat -A "$diag"; fail "Cumudiags 1 should append"; }
setcumudiags 0
runvorn -run 'C:\c.rtf'
[ "$(grep -Ec "$header" "$diag")" -eq 1 ] || { cat -A "$diag"; fail "Cumudiags 0 recreates"; }
setcumudiags ""
exit 0
