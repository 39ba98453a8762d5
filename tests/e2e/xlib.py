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
