#!/usr/bin/env python3
# Watches a grid of points of the X screen every few milliseconds and prints
# the wall-clock time (ms) and the colours each time the grid changes, until
# it is ended. Used where a page cannot stamp its own first frame.
import ctypes
import signal
import sys
import time

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XDestroyImage.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no X display")
root = x11.XDefaultRootWindow(display)
width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2
# A 5 x 4 grid below the title bar.
points = [(width * (i + 1) // 6, height * (j + 2) // 6) for i in range(5) for j in range(4)]
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

last = None
while True:
    colours = []
    for x, y in points:
        image = x11.XGetImage(display, root, x, y, 1, 1, ALL_PLANES, Z_PIXMAP)
        colours.append(x11.XGetPixel(image, 0, 0) if image else 0)
        if image:
            x11.XDestroyImage(image)
    if colours != last:
        last = colours
        print(f"{time.time() * 1000:.1f} {' '.join(map(str, colours))}", flush=True)
    time.sleep(0.004)
