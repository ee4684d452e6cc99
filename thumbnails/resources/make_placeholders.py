#!/usr/bin/env python3
# Draws the thumbnail view's two placeholder pages (180 x 240, RGBA PNG) with the standard
# library alone: 1000.png, a blank page with a turned corner (shown while a picture loads), and
# 1001.png, the same page torn across (a picture that cannot be shown). The PNG files are kept in
# the repository; run this to make them again.
import struct
import zlib

W, H, FOLD, M = 180, 240, 40, 10
CLEAR, EDGE, PAPER, SHADE = (0, 0, 0, 0), (120, 120, 120, 255), (255, 255, 255, 255), (215, 215, 215, 255)


def blank_page():
    px = [[CLEAR] * W for _ in range(H)]
    right, bottom = W - M - 1, H - M - 1
    for y in range(M, bottom + 1):
        for x in range(M, right + 1):
            # The top-right corner is folded down: cut off above the diagonal.
            if x - (right - FOLD) > y - M:
                continue
            on_edge = x in (M, right) or y in (M, bottom) or x - (right - FOLD) == y - M
            px[y][x] = EDGE if on_edge else PAPER
    # The turned-down flap.
    for y in range(M, M + FOLD + 1):
        for x in range(right - FOLD, right - FOLD + (y - M) + 1):
            on_edge = x == right - FOLD or y == M + FOLD or x - (right - FOLD) == y - M
            px[y][x] = EDGE if on_edge else SHADE
    for y in range(80, H - 40, 24):
        for t in range(3):
            for x in range(34, W - 34):
                px[y + t][x] = SHADE
    return px


def torn_page():
    px = blank_page()
    out = [[CLEAR] * W for _ in range(H)]
    for y in range(H):
        for x in range(W):
            tooth = 110 + (8 if ((x - M) // 15) % 2 else 0)
            if y < tooth:
                out[y][x] = px[y][x]
            elif y >= 132 and 0 <= x - 8 < W:
                # The lower part, torn off and shifted down and right.
                src = px[y - 12][x - 8]
                if y - 12 >= tooth:
                    out[y][x] = src
    return out


def write_png(name, px):
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


write_png("1000.png", blank_page())
write_png("1001.png", torn_page())
