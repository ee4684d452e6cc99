#!/usr/bin/python3
"""Time from a program's start to its first window being mapped, on a virtual X display.

    first_window.py [-n RUNS] -- COMMAND [ARG ...] [--vs 'PEER COMMAND']

A fresh Xvfb (black root) serves the runs; xev watches the root window for the first
MapNotify of a top-level window, which is when the window manager-less server shows it. Then
the window's top-left corner (where its menu and toolbar are) is read from the screen until a
pixel there is no longer the root's black: the program's first paint. Each run starts the
command, waits for both, then ends the command (and its process group: `make run` and the
tool it starts). With --vs the peer runs in turn (A B A B ...) and the ratio of the medians is
printed. Goal for the reflection tool, alone and through a `make run` with nothing to build
(first_window.py -- make -C PROJECT run): 0.5 s to the first paint on a machine at rest.
"""
import ctypes
import os
import shlex
import signal
import statistics
import subprocess
import sys
import time


class Screen:
    """Reads pixels of the virtual display (libX11 through ctypes: no Python X module needed)."""

    def __init__(self, display):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.root = x.XDefaultRootWindow(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def corner(self, window):
        """The window's top-left region on the screen (x, y, width, height), or None once it is gone."""
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        if not self.x.XGetGeometry(self.dpy, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                                   ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth)):
            return None
        return x.value, y.value, min(w.value, 160), min(h.value, 60)

    def painted(self, region):
        x, y, w, h = region
        image = self.x.XGetImage(self.dpy, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return False
        try:
            return any(self.x.XGetPixel(image, i, j) & 0xFFFFFF for j in range(0, h, 4) for i in range(0, w, 4))
        finally:
            self.x.XDestroyImage(image)


def first_map_seconds(display, screen, command, timeout=20.0):
    """Seconds from the start of command to its first window mapped and to its first paint."""
    env = dict(os.environ, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    # Line-buffered: each event reaches us as xev prints it. A root property set by us tells when
    # xev is listening.
    watch = subprocess.Popen(["stdbuf", "-oL", "xev", "-display", display, "-root", "-event", "substructure",
                              "-event", "property"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    os.set_blocking(watch.stdout.fileno(), False)
    listening = False
    deadline = time.monotonic() + timeout
    while not listening and time.monotonic() < deadline:
        subprocess.run(["xprop", "-display", display, "-root", "-f", "_ZV_PROBE", "8s", "-set", "_ZV_PROBE", "1"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.05)
        while True:
            line = watch.stdout.readline()
            if not line:
                break
            listening = listening or line.startswith("PropertyNotify")
    os.set_blocking(watch.stdout.fileno(), True)
    start = time.monotonic()
    prog = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    seconds = painted = None
    try:
        while time.monotonic() - start < timeout:
            line = watch.stdout.readline()
            if not line:
                break
            if line.startswith("MapNotify"):
                seconds = time.monotonic() - start
                # "    event 0x..., window 0x..., override NO": the window mapped.
                window = int(watch.stdout.readline().split("window ")[1].split(",")[0], 16)
                region = screen.corner(window)
                while region and time.monotonic() - start < timeout:
                    if screen.painted(region):
                        painted = time.monotonic() - start
                        break
                    time.sleep(0.002)
                break
    finally:
        try:
            os.killpg(prog.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        prog.wait()
        time.sleep(0.3)  # the program's windows are gone before the next run
        watch.terminate()
        watch.wait()
    return seconds, painted


def main(argv):
    runs = 7
    peer = None
    if argv[:1] == ["-n"]:
        runs = int(argv[1])
        argv = argv[2:]
    if "--vs" in argv:
        i = argv.index("--vs")
        peer = shlex.split(argv[i + 1])
        argv = argv[:i] + argv[i + 2:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    if not argv:
        print(__doc__)
        return 2
    display = ":%d" % (90 + os.getpid() % 100)
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-br", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    screen = Screen(display)
    try:
        ours, theirs = [], []
        first_map_seconds(display, screen, argv)  # warm-up: files in the page cache
        if peer:
            first_map_seconds(display, screen, peer)
        for _ in range(runs):
            ours.append(first_map_seconds(display, screen, argv))
            if peer:
                theirs.append(first_map_seconds(display, screen, peer))
    finally:
        screen.close()
        server.terminate()
        server.wait()
    def show(name, values):
        got = [v for v in values if v is not None]
        if not got:
            print("%s: no window mapped" % name)
            return None
        print("%s: median %.3f s, min %.3f, max %.3f (%d of %d runs)" %
              (name, statistics.median(got), min(got), max(got), len(got), len(values)))
        return statistics.median(got)
    show("ours, first window mapped", [m for m, _ in ours])
    a = show("ours, first paint", [p for _, p in ours])
    if peer:
        show("peer, first window mapped", [m for m, _ in theirs])
        b = show("peer, first paint", [p for _, p in theirs])
        if a and b:
            print("ours / peer: %.2f" % (a / b))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
