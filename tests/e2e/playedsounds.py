#!/usr/bin/env python3
"""Writes the sound files an item plays at clock on, for the voice-key
tests and benchmark: 22050 samples/s, mono, 16 bits.

    playedsounds.py DIR NAME...

Each NAME is "bMS" (a 150 ms 1 kHz burst at amplitude 16000 after MS ms
of silence, then 100 ms of silence) or "wMS" (DIR/word.wav, a spoken word
made beforehand with espeak-ng, after MS ms of silence); it becomes
DIR/NAME.wav.
"""
import math
import struct
import sys
import wave

RATE = 22050


def save(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    d = sys.argv[1]
    with wave.open(d + "/word.wav", "rb") as w:
        if (w.getnchannels(), w.getsampwidth(), w.getframerate()) != (1, 2, RATE):
            sys.exit("word.wav is not 22050 samples/s mono 16-bit")
        word = list(struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes())))
    burst = [int(16000 * math.sin(2 * math.pi * 1000 * i / RATE)) for i in range(RATE * 15 // 100)]
    for name in sys.argv[2:]:
        silence = [0] * (RATE * int(name[1:]) // 1000)
        if name[0] == "b":
            save("%s/%s.wav" % (d, name), silence + burst + [0] * (RATE // 10))
        elif name[0] == "w":
            save("%s/%s.wav" % (d, name), silence + word)
        else:
            sys.exit("playedsounds.py: %s is neither bMS nor wMS" % name)


if __name__ == "__main__":
    main()
