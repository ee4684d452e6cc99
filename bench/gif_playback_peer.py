"""Pillow's side of the GIF playback benchmark (bench_gif_playback.cpp).

  make PATH          writes the 100-frame 640 x 480 animation the benchmark reads (about 32 MB:
                     every frame a new field of 64-colour noise, so that no frame is cut down)
  jump PATH K RUNS   prints the median milliseconds of open + seek(K) + load
  play PATH RUNS     prints the median milliseconds of open, then seek(k) + load for every frame

Pillow composes the frames as a viewer shows them (frame k over frames 0 .. k-1), as ours does.
"""
import random
import statistics
import sys
import time

from PIL import Image

WIDTH, HEIGHT, FRAMES = 640, 480, 100


def make(path):
    rng = random.Random(7)
    palette = []
    for i in range(64):
        palette += [(i * 37) % 256, (i * 91) % 256, (i * 53) % 256]
    palette += [0] * (768 - len(palette))
    frames = []
    for _ in range(FRAMES):
        im = Image.frombytes("P", (WIDTH, HEIGHT), bytes(rng.getrandbits(6) for _ in range(WIDTH * HEIGHT)))
        im.putpalette(palette)
        frames.append(im)
    frames[0].save(path, save_all=True, append_images=frames[1:], optimize=False, duration=40, loop=0)


def jump(path, k):
    t = time.perf_counter()
    with Image.open(path) as im:
        im.seek(k)
        im.load()
    return time.perf_counter() - t


def play(path):
    t = time.perf_counter()
    with Image.open(path) as im:
        for k in range(FRAMES):
            im.seek(k)
            im.load()
    return time.perf_counter() - t


def main():
    op, path = sys.argv[1], sys.argv[2]
    if op == "make":
        make(path)
        return
    runs = int(sys.argv[-1])
    times = [jump(path, int(sys.argv[3])) if op == "jump" else play(path) for _ in range(runs)]
    print(statistics.median(times) * 1000)


if __name__ == "__main__":
    main()
