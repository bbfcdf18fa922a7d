#!/usr/bin/env python3
"""Draws the program's pictures: icon 128, bitmap 129 and the hand cursor 130 (hot spot 12, 5).

Run from this folder; writes icon128.png, bitmap129.png and cursor130.png (RGBA PNG).
"""
import struct
import zlib

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def canvas(width, height, colour):
    return [[colour] * width for _ in range(height)]


def fill(pixels, x0, y0, x1, y1, colour):
    """Fills the rectangle from (x0, y0) to (x1, y1), both included."""
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            pixels[y][x] = colour


def icon():
    """A blue tile with a sheet of paper whose text runs in columns, right to left."""
    blue = (31, 95, 168, 255)
    ink = (20, 40, 90, 255)
    red = (200, 40, 40, 255)
    p = canvas(32, 32, CLEAR)
    fill(p, 1, 0, 30, 31, blue)
    fill(p, 0, 1, 31, 30, blue)
    fill(p, 6, 4, 25, 27, WHITE)
    for x, bottom in ((21, 23), (16, 19), (11, 24)):
        for y in range(7, bottom + 1, 3):
            fill(p, x, y, x + 2, y + 1, ink)
    fill(p, 7, 22, 9, 25, red)
    return p


def bitmap():
    """A 75 x 32 banner: columns of small characters on a blue band, a red seal at the left."""
    p = canvas(75, 32, WHITE)
    for y in range(32):
        shade = 120 + y * 3
        fill(p, 0, y, 74, y, (20, 60, shade, 255))
    for column, count in enumerate((6, 4, 7, 5, 6, 3, 7, 5)):
        x = 66 - column * 7
        for row in range(count):
            fill(p, x, 3 + row * 4, x + 3, 5 + row * 4, WHITE)
    fill(p, 4, 20, 12, 28, (210, 40, 40, 255))
    fill(p, 6, 22, 10, 26, WHITE)
    fill(p, 7, 23, 9, 25, (210, 40, 40, 255))
    return p


def cursor():
    """A pointing hand, 32 x 32, the tip of the index finger at (12, 5)."""
    shape = set()

    def add(x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                shape.add((x, y))

    add(10, 5, 14, 18)   # index finger
    add(14, 10, 18, 18)  # middle finger
    add(18, 11, 22, 18)  # ring finger
    add(22, 13, 25, 20)  # little finger
    add(10, 17, 25, 26)  # palm
    add(6, 16, 10, 21)   # thumb
    add(8, 21, 10, 24)
    add(12, 26, 23, 30)  # wrist
    for corner in ((10, 5), (14, 5), (14, 10), (18, 10), (18, 11), (22, 11), (22, 13),
                   (25, 13), (6, 16), (25, 26), (10, 26)):
        shape.discard(corner)
    p = canvas(32, 32, CLEAR)
    for (x, y) in shape:
        inside = all(n in shape for n in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)))
        p[y][x] = WHITE if inside else BLACK
    for x, y0, y1 in ((14, 11, 17), (18, 12, 17), (22, 14, 17)):
        for y in range(y0, y1 + 1):
            p[y][x] = BLACK
    assert p[5][12] == BLACK, "the hot spot is the fingertip"
    return p


if __name__ == "__main__":
    write_png("icon128.png", icon())
    write_png("bitmap129.png", bitmap())
    write_png("cursor130.png", cursor())
