#!/usr/bin/env python3
"""Code pages in Unicode mode, held to Python's codecs.

For fonts of character sets 0, 161, 204 and 128 (code pages 1252, 1253,
1251 and 932) an RTF document gets a line of text encoded in the font's
code page, written the way word processors write it (each byte of a
non-ASCII character as a \\'hh symbol), once inside double quotes and once
outside.  test_vorn.exe (gtest filter rtfcodepages.*) converts each in
Unicode mode; the text outside quotes must be Python's UTF-8 of the line,
the text inside quotes its UTF-16LE units as \\'lo\\'hi pairs (an ASCII
character as itself followed by \\'00).  Where Wine lacks a code page, the
bytes themselves stand for the characters; that case is checked and
reported.

Usage: rtf_codepages.py TEST_VORN_EXE
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vorndriver import run_driver  # noqa: E402

LINES = [
    (0, 'cp1252', 1252, 'Crème brûlée, façade, Ærø, 5 € größer'),
    (161, 'cp1253', 1253, 'Καλημέρα κόσμε, ΑΒΓ άέή'),
    (204, 'cp1251', 1251, 'Привет, мир! Ёж щука'),
    (128, 'cp932', 932, 'こんにちは世界、ｶﾀｶﾅ表示ソ'),
]


def escaped(text, codec):
    """Each non-ASCII character's bytes as \\'hh symbols."""
    out = []
    for ch in text:
        if ord(ch) < 128:
            out.append(ch)
        else:
            out.extend("\\'%02x" % b for b in ch.encode(codec))
    return ''.join(out)


def quoted(text):
    """Quoted text in Unicode mode: UTF-16LE units, low byte first."""
    out = []
    for ch in text:
        if ord(ch) < 128:
            out.append(ch + "\\'00")
        else:
            units = ch.encode('utf-16-le')
            for i in range(0, len(units), 2):
                out.append("\\'%02x\\'%02x" % (units[i], units[i + 1]))
    return ''.join(out)


def document(charset, face, body):
    return ('{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset%d %s;}}\r\n'
            '\\pard\\f0\\fs24 %s\\par\r\n}' % (charset, face, body))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix='vorn-rtf-codepages-')
    for i, (charset, codec, _, text) in enumerate(LINES):
        body = '1 "%s" %s ;' % (escaped(text, codec), escaped(text, codec))
        with open(os.path.join(work, 'case%d.rtf' % i), 'w', encoding='ascii') as f:
            f.write(document(charset, 'Face%d' % charset, body))
    if not run_driver(sys.argv[1], 'rtfcodepages.*', 'RTF_CODEPAGES_DIR', work):
        return 1
    bad = 0
    for i, (charset, codec, codepage, text) in enumerate(LINES):
        with open(os.path.join(work, 'case%d.valid' % i)) as f:
            valid = f.read().strip() == '1'
        with open(os.path.join(work, 'case%d.out' % i), 'rb') as f:
            got = f.read()
        if valid:
            expected_text = text
        else:
            # Without the code page each byte stands for the character of
            # the same number (single bytes of a double-byte pair included).
            expected_text = text.encode(codec).decode('latin-1')
            print('code page %d is missing in Wine: the byte fallback is checked' % codepage)
        want = ('1 "{%s" %s ;\r\n' % (quoted(expected_text), expected_text)).encode('utf-8')
        if got != want:
            bad += 1
            print('character set %d (%s) differs' % (charset, codec))
            print('  want: %r' % want)
            print('  got:  %r' % got)
        else:
            print('character set %d (code page %d): as Python\'s %s' % (charset, codepage, codec))
    if bad == 0:
        shutil.rmtree(work)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
