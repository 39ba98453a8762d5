"""xlib.py: the few Xlib calls the end-to-end scripts use to read the
screen of the X display (ctypes over libX11; no other package needed)."""
import ctypes

X = ctypes.cdll.LoadLibrary("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XGetImage.restype = ctypes.c_void_p
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XGetSubImage.restype = ctypes.c_void_p
X.XGetSubImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                           ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
X.XFree.argtypes = [ctypes.c_void_p]
ZPIXMAP = 2
ALLPLANES = 0xFFFFFFFF


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, up to the fields read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def grab(dpy, window, width, height):
    """The window's top-left width x height pixels as (bytes, stride),
    4 bytes a pixel in blue, green, red order; None when the screen is not
    32 bits a pixel."""
    p = X.XGetImage(dpy, window, 0, 0, width, height, ALLPLANES, ZPIXMAP)
    img = ctypes.cast(p, ctypes.POINTER(XImage)).contents
    if img.bits_per_pixel != 32:
        X.XFree(img.data)
        X.XFree(p)
        return None
    raw = ctypes.string_at(img.data, img.bytes_per_line * height)
    stride = img.bytes_per_line
    X.XFree(img.data)   # what XDestroyImage frees for an image of XGetImage
    X.XFree(p)
    return raw, stride


def ink(raw, stride, width, height, background):
    """Every pixel of a grab that is not the background colour (red, green,
    blue), as (x, y, colour); rows that are all background are passed over
    whole."""
    bg = bytes((background[2], background[1], background[0]))
    inked = []
    for y in range(height):
        row = raw[y * stride:y * stride + 4 * width]
        if row[0:3] == bg and row == row[0:4] * width:
            continue
        for x in range(width):
            o = 4 * x
            if row[o:o + 3] != bg:
                inked.append((x, y, (row[o + 2], row[o + 1], row[o])))
    return inked


def box(inked):
    """The bounding box (left, top, right, bottom; right and bottom
    exclusive) of inked pixels."""
    xs = [p[0] for p in inked]
    ys = [p[1] for p in inked]
    return (min(xs), min(ys), max(xs) + 1, max(ys) + 1)
