#!/usr/bin/env python3
"""Writes posterref.inc: the form encodings poster must produce, computed
here independently of poster's code, for its unit tests.

URLREF[b]: byte b URL-encoded by the form rule (lower-case %xx for control
bytes, DEL, bytes above 127 and % & + =; '+' for a blank), each checked by
decoding it back with urllib.parse.unquote_to_bytes.
B64REF[n]: base64 of the first n bytes of b64data(), in lines of 76
characters each ended by CR LF (also the last one when it is full).
"""
import base64
import sys
import urllib.parse


def urlencode(b):
    if b < 32 or b >= 127 or chr(b) in '%&+=':
        return '%%%02x' % b
    return '+' if b == 32 else chr(b)


def b64data(n):
    return bytes((i * 37 + 11) & 255 for i in range(n))


def b64ref(data):
    text = base64.b64encode(data).decode('ascii')
    lines = [text[i:i + 76] for i in range(0, len(text), 76)]
    return ''.join(l + '\r\n' if len(l) == 76 else l for l in lines)


def cstring(text):
    return '"' + ''.join(c if c.isalnum() or c in '%+/=-_.' else '\\x%02x""' % ord(c)
                         for c in text) + '"'


def main(out):
    rows = []
    for b in range(256):
        enc = urlencode(b)
        back = urllib.parse.unquote_to_bytes(enc.replace('+', ' '))
        assert back == bytes([b]), (b, enc, back)
        rows.append(cstring(enc))
    b64 = [cstring(b64ref(b64data(n))) for n in range(81)]
    assert b64ref(b64data(57)).endswith('\r\n') and len(b64ref(b64data(57))) == 78
    with open(out, 'w') as f:
        f.write('/* Written by posterref.py; do not edit. */\n')
        f.write('static const char *const URLREF[256] = {\n    %s};\n' % ',\n    '.join(rows))
        f.write('static const char *const B64REF[81] = {\n    %s};\n' % ',\n    '.join(b64))


main(sys.argv[1])
