#!/usr/bin/env python3
"""Checks the recorded vocal response files of a run, independently of Vorn.

    checkwav.py THRESHOLD FILE...

For each file: Python's wave module reads the format (PCM mono, 16 bits,
22050 samples/s) and the frame count; a walk over the RIFF chunks finds
"fmt ", "data", one "cue " point and a LIST "adtl" with a "labl" "RT" for
that cue, and checks the sizes add up to the file's length.  Then the
cue's position is compared with the first sample in the recording whose
magnitude is above THRESHOLD (the voice key's plain detector): they must be
within 1 ms (22 samples; the RT is cut to whole milliseconds, and one of 0
is scored as 1).  Prints one line per file: name, frames, cue, onset.
Exit status 1 on the first mismatch.
"""
import struct
import sys
import wave

RATE = 22050


def chunks(data):
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    size = struct.unpack_from("<I", data, 4)[0]
    if size + 8 != len(data):
        raise ValueError("RIFF size %d for a file of %d bytes" % (size, len(data)))
    pos = 12
    while pos < len(data):
        cid = data[pos:pos + 4]
        csize = struct.unpack_from("<I", data, pos + 4)[0]
        yield cid, data[pos + 8:pos + 8 + csize]
        pos += 8 + csize


def check(name, threshold):
    with wave.open(name, "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getcomptype()) != (1, 2, RATE, "NONE"):
            raise ValueError("format %r" % (w.getparams(),))
        frames = w.getnframes()
        samples = struct.unpack("<%dh" % frames, w.readframes(frames))
    data = open(name, "rb").read()
    found = {}
    for cid, body in chunks(data):
        found.setdefault(cid, body)
    for cid in (b"fmt ", b"data", b"cue ", b"LIST"):
        if cid not in found:
            raise ValueError("no %r chunk" % cid)
    if len(found[b"data"]) != 2 * frames:
        raise ValueError("data chunk of %d bytes for %d frames" % (len(found[b"data"]), frames))
    count, ident, pos, chunk, cstart, bstart, offset = struct.unpack("<III4sIII", found[b"cue "])
    if (count, ident, chunk, cstart, bstart) != (1, 1, b"data", 0, 0) or pos != offset:
        raise ValueError("cue chunk %r" % (found[b"cue "],))
    lst = found[b"LIST"]
    if lst[:4] != b"adtl" or lst[4:8] != b"labl":
        raise ValueError("LIST chunk %r" % lst)
    lsize, lid = struct.unpack_from("<II", lst, 8)
    if lid != 1 or lst[16:12 + lsize + 4] != b"RT\0":
        raise ValueError("label %r" % lst[12:])
    onset = next((i for i, x in enumerate(samples) if abs(x) > threshold), None)
    return frames, offset, onset


def main():
    threshold = int(sys.argv[1])
    status = 0
    for name in sys.argv[2:]:
        try:
            frames, cue, onset = check(name, threshold)
        except (ValueError, wave.Error, struct.error) as e:
            print("%s: %s" % (name, e))
            return 1
        print("%s %d %d %s" % (name, frames, cue, onset))
        if onset is None or abs(onset - cue) > RATE // 1000:
            print("%s: cue %d, first sample above %d at %s" % (name, cue, threshold, onset))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
