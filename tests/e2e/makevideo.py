#!/usr/bin/env python3
"""Test videos whose pictures tell their own number, and a test wave.

    makevideo.py avi OUT FPS SECONDS CODEC     CODEC: rgb (uncompressed) or mjpeg
    makevideo.py wav OUT SECONDS

Each picture is 160 x 120: a row of BITS blocks across the top codes the
picture's number in binary (most significant bit on the left, white = 1),
under it a row of fixed marks (white, black, white, ...) that tells a
reader the code is really there, and below the number in digits.  The
pictures are piped to ffmpeg.  Uncompressed RGB is written with a
vertical flip and -flipped_raw_rgb, so that the file is stored top-down
and the decoder's picture is the right way up."""
import math
import struct
import subprocess
import sys
import wave

W, H = 160, 120
BITS = 8
BLOCK = W // BITS            # 20 pixels a side
GREY = (96, 96, 96)

# 3 x 5 digits, rows top to bottom.
DIGITS = ["111101101101111", "010110010010111", "111001111100111", "111001111001111",
          "101101111001001", "111100111001111", "111100111101111", "111001001001001",
          "111101111101111", "111101111001111"]


def picture(number):
    rows = [[GREY] * W for _ in range(H)]

    def fill(x0, y0, w, h, colour):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                rows[y][x] = colour

    for bit in range(BITS):
        on = (number >> (BITS - 1 - bit)) & 1
        fill(bit * BLOCK, 0, BLOCK, BLOCK, (255, 255, 255) if on else (0, 0, 0))
        mark = (255, 255, 255) if bit % 2 == 0 else (0, 0, 0)
        fill(bit * BLOCK, BLOCK, BLOCK, BLOCK // 2, mark)
    scale = 8
    for i, ch in enumerate(str(number)):
        glyph = DIGITS[int(ch)]
        for gy in range(5):
            for gx in range(3):
                if glyph[gy * 3 + gx] == "1":
                    fill(8 + i * 4 * scale + gx * scale, 36 + gy * scale, scale, scale,
                         (255, 255, 0))
    return b"".join(bytes(c) for row in rows for c in row)


def avi(out, fps, seconds, codec):
    count = int(fps * seconds)
    args = ["ffmpeg", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
            "-s", "%dx%d" % (W, H), "-r", str(fps), "-i", "-"]
    if codec == "rgb":
        args += ["-vf", "vflip", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-flipped_raw_rgb", "1"]
    else:
        args += ["-c:v", "mjpeg", "-q:v", "2", "-pix_fmt", "yuvj420p"]
    args += ["-f", "avi", out]
    ff = subprocess.Popen(args, stdin=subprocess.PIPE)
    for n in range(count):
        ff.stdin.write(picture(n))
    ff.stdin.close()
    if ff.wait() != 0:
        sys.exit("makevideo: ffmpeg failed")


def wav(out, seconds):
    rate = 44100
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        n = int(rate * seconds)
        w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / rate)))
                               for i in range(n)))


if __name__ == "__main__":
    if sys.argv[1] == "avi":
        avi(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
    else:
        wav(sys.argv[2], float(sys.argv[3]))
