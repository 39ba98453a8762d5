#!/usr/bin/env bash
# Parameter lines that fail a syntax check pressed in the Run dialog, each
# with its exact box: a call-stack depth that is no number or no depth, an
# instruction or prose option it does not know (named lower-cased), an
# inverted output without an output device, and no default frame
# duration at all (the "Warning" box).
set -u
. "$E2E_LIB"
e2e_init

cp "$VORN_EXE" "$E2E_DIR/Vorn.exe"


# checkparams NAME PARAMETERS CAPTION TEXT: an item file whose parameter
# line is PARAMETERS fails its syntax check with the box CAPTION, TEXT.
checkparams() {
    printf '%s\r\n1 "one" ;\r\n2 "two" ;\r\n' "$2" > "$E2E_DIR/$1.itm"
    startcheck "$1.itm"
    box_expect "$3" "$4" OK 1 || fail "the box of $1"
    leave
}

base='<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD><MSFRAMEDURATION 500>'
checkparams callstack "$base<CALLSTACK deep>" Error "Invalid call stack depth <deep>"
checkparams callstack0 "$base<CALLSTACK 0>" Error "Unable to allocate call stack 0 levels deep"
checkparams instruction "$base<INSTRUCTION Sideways>" Error "Invalid inst option <sideways>"
checkparams prose "$base<PROSE Ascii>" Error "Invalid prose option <ascii>"
checkparams invert "$base<INVERTOUTPUT>" Error "Invert Output specified with no <InputDevice PIO12> parameter"
checkparams noduration '<VIDEOMODE DESKTOP><INPUTDEVICE KEYBOARD>' Warning \
    "Missing default frame duration.

Without specifying a default frame duration with <DEFAULTFRAMEDURATION> the default frame duration will be zero ticks leading to decidedly unintuitive results"
exit 0
