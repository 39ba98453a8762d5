#!/usr/bin/env bash
# Media files written by other programs, loaded by Vorn's own loaders: sox
# writes wave files (8 and 16 bits, mono and stereo, 22050 and 44100 Hz),
# ImageMagick bitmaps (1, 4, 8, 24 and 32 bits; top-down copies made by
# flipping their rows) and JPEG files (colour, grey, progressive), Python's
# struct module wave files with "cue " and LIST/adtl/labl chunks, padded
# and unpadded.  Bitmaps the loader refuses must say why: ImageMagick's
# RLE8 and OS/2 (BMP2) bitmaps, Python's BI_JPEG bitmap, planes 0 and a
# file one byte short.  The references come from the same programs: `sox x.wav -t
# raw -` for the samples (cut at the cues), `convert x rgb:-` for the
# pixels.  The unit test mediafiles.* compares: bitmaps exactly, JPEG
# pictures within 1 per channel, sound buffers byte for byte.
set -u
. "$E2E_LIB"
e2e_init
[ -f "${TESTVORN_EXE:-}" ] || fail "TESTVORN_EXE does not name test_vorn.exe"
for tool in sox convert python3; do
    command -v $tool >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
d="$E2E_DIR/files"
mkdir -p "$d"
manifest="$d/manifest.txt"
: >"$manifest"

# Waves from sox: a chirp, so that any misplaced byte shows.
for bits in 8 16; do
    for channels in 1 2; do
        for rate in 22050 44100; do
            name="sox${bits}_${channels}_${rate}.wav"
            sox -n -r $rate -b $bits -c $channels -e $([ $bits = 8 ] && echo unsigned || echo signed) \
                "$d/$name" synth 0.3 sine 200-3000 || fail "sox could not write $name"
            sox "$d/$name" -t raw "$d/$name.raw" || fail "sox could not read $name"
            echo "wave $name $name.raw - - 0 0" >>"$manifest"
        done
    done
done

# Waves with cue points and labels, from Python's struct module; the
# samples come from sox (raw), the cuts from the cue positions.
sox -n -r 22050 -b 16 -c 2 -e signed -t raw "$d/cued.raw" synth 0.5 sine 300-2000 ||
    fail "sox could not make the cued samples"
python3 - "$d" <<'EOF' || fail "python could not write the cued waves"
import struct, sys
d = sys.argv[1]
data = open(d + "/cued.raw", "rb").read()
cues = [(1, 1000, b"onset"), (2, 7000, b"offset"), (3, 4000, b"target")]

def chunk(cid, body, padded):
    out = cid + struct.pack("<I", len(body)) + body
    return out + b"\0" if padded and len(body) % 2 else out

for padded in (True, False):
    fmt = struct.pack("<HHIIHH", 1, 2, 22050, 22050 * 4, 4, 16)
    cue = struct.pack("<I", len(cues)) + b"".join(
        struct.pack("<II4sIII", i, p, b"data", 0, 0, p) for i, p, _ in cues)
    # Odd labels ("onset" + NUL is 10 bytes with the id, "target" 11).
    adtl = b"adtl" + b"".join(chunk(b"labl", struct.pack("<I", i) + t + b"\0", padded)
                              for i, _, t in cues)
    body = b"WAVE" + chunk(b"fmt ", fmt, padded) + chunk(b"cue ", cue, padded) \
        + chunk(b"LIST", adtl, padded) + chunk(b"data", data, padded)
    name = "cued_%s.wav" % ("padded" if padded else "unpadded")
    open(d + "/" + name, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
EOF
for kind in padded unpadded; do
    sox "$d/cued_$kind.wav" -t raw "$d/cued_$kind.wav.raw" || fail "sox cannot read cued_$kind.wav"
    echo "wave cued_$kind.wav cued_$kind.wav.raw onset offset 1000 7000" >>"$manifest"
    echo "wave cued_$kind.wav cued_$kind.wav.raw - offset 0 7000" >>"$manifest"
done

# Bitmaps from ImageMagick.
pic() { # name bits, then convert's options ending in the output
    local name=$1 bits=$2
    shift 2
    convert -size 37x23 gradient:orange-navy -fill white -draw 'rectangle 3,3 9,7' "$@" ||
        fail "convert could not write $name"
    local got
    got=$(python3 -c "import struct,sys; print(struct.unpack('<H', open(sys.argv[1],'rb').read()[28:30])[0])" "$d/$name")
    [ "$got" = "$bits" ] || fail "$name has $got bits, not $bits"
    convert "$d/$name" -depth 8 rgb:"$d/$name.rgb" || fail "convert could not read $name"
    echo "picture $name $name.rgb 37 23 0" >>"$manifest"
}
pic im1.bmp 1 -type Bilevel BMP3:"$d/im1.bmp"
pic im4.bmp 4 -colors 16 -type Palette -compress None BMP3:"$d/im4.bmp"
pic im8.bmp 8 -colors 200 -type Palette -compress None BMP3:"$d/im8.bmp"
pic im24.bmp 24 -type TrueColor BMP3:"$d/im24.bmp"
pic im32.bmp 32 -alpha set -type TrueColorAlpha -define bmp:format=bmp4 "$d/im32.bmp"
# ImageMagick writes bitmaps bottom-up only: the top-down copies have their
# rows in the other order and a negative height, the same picture.
python3 - "$d" <<'EOF' || fail "python could not flip the bitmaps"
import struct, sys
d = sys.argv[1]
for bits in (1, 4, 8, 24, 32):
    b = open("%s/im%d.bmp" % (d, bits), "rb").read()
    off, = struct.unpack("<I", b[10:14])
    w, h = struct.unpack("<ii", b[18:26])
    stride = (w * bits + 31) // 32 * 4
    rows = [b[off + i * stride: off + (i + 1) * stride] for i in range(h)]
    out = b[:22] + struct.pack("<i", -h) + b[26:off] + b"".join(reversed(rows))
    open("%s/top%d.bmp" % (d, bits), "wb").write(out)
EOF
for bits in 1 4 8 24 32; do
    cp "$d/im$bits.bmp.rgb" "$d/top$bits.bmp.rgb"
    echo "picture top$bits.bmp top$bits.bmp.rgb 37 23 0" >>"$manifest"
done
for kind in colour grey progressive; do
    case $kind in
    colour) opts=() ;;
    grey) opts=(-colorspace Gray) ;;
    progressive) opts=(-interlace JPEG) ;;
    esac
    convert -size 37x23 gradient:orange-navy -fill white -draw 'rectangle 3,3 9,7' "${opts[@]}" \
        -quality 92 "$d/$kind.jpg" || fail "convert could not write $kind.jpg"
    convert "$d/$kind.jpg" -colorspace sRGB -depth 8 rgb:"$d/$kind.jpg.rgb" || fail "convert could not read $kind.jpg"
    echo "picture $kind.jpg $kind.jpg.rgb 37 23 1" >>"$manifest"
done

# Bitmaps that are refused, each with what the message must say after the
# file's name; the header fields are read back to be sure of the kind.
refused() { # name why
    echo "refused $1 $2" >>"$manifest"
}
convert -size 37x23 gradient:orange-navy -colors 200 -type Palette -compress RLE BMP3:"$d/rle8.bmp" ||
    fail "convert could not write rle8.bmp"
convert -size 37x23 gradient:orange-navy -type TrueColor BMP2:"$d/os2.bmp" ||
    fail "convert could not write os2.bmp"
python3 - "$d" <<'EOF' || fail "the refused bitmaps are not what they should be"
import struct, sys
d = sys.argv[1]
def fields(name):
    b = open("%s/%s" % (d, name), "rb").read()
    return struct.unpack("<I", b[14:18])[0], struct.unpack("<I", b[30:34])[0]
size, compression = fields("rle8.bmp")
assert (size, compression) == (40, 1), ("rle8.bmp", size, compression)
assert fields("os2.bmp")[0] == 12, ("os2.bmp", fields("os2.bmp"))
# BI_JPEG: the JPEG file itself is the pixel data.
jpeg = open(d + "/progressive.jpg", "rb").read()
info = struct.pack("<IiiHHIIiiII", 40, 37, 23, 1, 0, 4, len(jpeg), 2835, 2835, 0, 0)
open(d + "/bijpeg.bmp", "wb").write(b"BM" + struct.pack("<IHHI", 54 + len(jpeg), 0, 0, 54)
                                    + info + jpeg)
b = bytearray(open(d + "/im24.bmp", "rb").read())
b[26:28] = struct.pack("<H", 0)
open(d + "/planes0.bmp", "wb").write(bytes(b))
b = open(d + "/im24.bmp", "rb").read()
open(d + "/short.bmp", "wb").write(b[:-1])
EOF
refused rle8.bmp "RLE8 compression not supported, save it again as a plain BMP"
refused os2.bmp "OS/2 bitmap header not supported, save it again as a plain BMP"
refused bijpeg.bmp "JPEG compression not supported, save it again as a plain BMP"
refused planes0.bmp "damaged file: planes not 1"
refused short.bmp "damaged file: shorter than its pixels"

VORN_MEDIAFILES=$(e2e_winepath "$d") wine "$TESTVORN_EXE" --gtest_filter='mediafiles.*' \
    </dev/null >"$E2E_DIR/test.out" 2>&1 || { cat "$E2E_DIR/test.out" >&2; fail "the loaded files differ"; }
grep -q '^\[  PASSED  \] 1 test' "$E2E_DIR/test.out" || { cat "$E2E_DIR/test.out" >&2; fail "mediafiles did not run"; }
echo "media files from sox, ImageMagick and Python load as their programs read them"
