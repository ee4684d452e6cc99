#!/usr/bin/python3
"""Time from a program's start to its first window being mapped, on a virtual X display.

    first_window.py [-n RUNS] -- COMMAND [ARG ...] [--vs 'PEER COMMAND']

A fresh Xvfb serves the runs; xev watches the root window for the first MapNotify of a
top-level window, which is when the window manager-less server shows it. Each run starts the
command, waits for that event, then ends the command. With --vs the peer runs in turn (A B A B
...) and the ratio of the medians is printed. Goal for the reflection tool: 0.5 s.
"""
import os
import shlex
import signal
import statistics
import subprocess
import sys
import time


def first_map_seconds(display, command, timeout=20.0):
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
    seconds = None
    try:
        while time.monotonic() - start < timeout:
            line = watch.stdout.readline()
            if not line:
                break
            if line.startswith("MapNotify"):
                seconds = time.monotonic() - start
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
    return seconds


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
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    try:
        ours, theirs = [], []
        first_map_seconds(display, argv)  # warm-up: files in the page cache
        if peer:
            first_map_seconds(display, peer)
        for _ in range(runs):
            ours.append(first_map_seconds(display, argv))
            if peer:
                theirs.append(first_map_seconds(display, peer))
    finally:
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
    a = show("ours", ours)
    if peer:
        b = show("peer", theirs)
        if a and b:
            print("ours / peer: %.2f" % (a / b))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
