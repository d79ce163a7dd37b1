#!/usr/bin/env python3
"""Draws the program icon, an open book, and writes app/res/corvanel.ico.

Frames of 16, 32 and 48 pixels are 32-bit bitmaps, the 256-pixel frame is a PNG. Only the
standard library is used: shapes are filled on a 4x finer grid and averaged for smooth edges.
Run it again after changing the drawing; the .ico it writes is committed.
"""
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4

COVER = (0x1F, 0x5F, 0x7A)
PAGE = (0xFB, 0xF6, 0xE9)
EDGE = (0xC9, 0xBE, 0xA4)
INK = (0x7A, 0x86, 0x8F)
SPINE = (0x17, 0x43, 0x57)


def book_shapes(size):
    """The drawing as (colour, polygon) pairs in unit coordinates, back to front."""
    shapes = [
        (COVER, [(0.04, 0.28), (0.50, 0.38), (0.96, 0.28), (0.96, 0.80), (0.50, 0.92), (0.04, 0.80)]),
        (EDGE, [(0.08, 0.24), (0.50, 0.34), (0.92, 0.24), (0.92, 0.76), (0.50, 0.87), (0.08, 0.76)]),
        (PAGE, [(0.09, 0.20), (0.485, 0.30), (0.485, 0.83), (0.09, 0.72)]),
        (PAGE, [(0.515, 0.30), (0.91, 0.20), (0.91, 0.72), (0.515, 0.83)]),
    ]
    if size >= 32:
        # Lines of text, sloping with each page.
        for i in range(4 if size >= 48 else 3):
            y = 0.34 + i * (0.09 if size >= 48 else 0.12)
            h = 0.025 if size >= 48 else 0.04
            shapes.append((INK, [(0.15, y), (0.43, y + 0.07), (0.43, y + 0.07 + h), (0.15, y + h)]))
            shapes.append((INK, [(0.57, y + 0.07), (0.85, y), (0.85, y + h), (0.57, y + 0.07 + h)]))
    spine = max(0.02, 1.0 / size)
    shapes.append((SPINE, [(0.5 - spine, 0.30), (0.5 + spine, 0.30), (0.5 + spine, 0.90), (0.5 - spine, 0.90)]))
    return shapes


def fill_polygon(grid, n, polygon):
    """Marks the cells of an n x n grid whose centres lie inside the polygon (even-odd rule)."""
    points = [(x * n, y * n) for x, y in polygon]
    for row in range(n):
        y = row + 0.5
        crossings = []
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            if (y0 <= y < y1) or (y1 <= y < y0):
                crossings.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
        crossings.sort()
        for a, b in zip(crossings[0::2], crossings[1::2]):
            start = max(0, int(a + 0.5))
            end = min(n, int(b + 0.5))
            if end > start:
                grid[row][start:end] = [1] * (end - start)


def render(size):
    """RGBA rows, top row first, each pixel composited over transparency."""
    n = size * SUPERSAMPLE
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for colour, polygon in book_shapes(size):
        grid = [[0] * n for _ in range(n)]
        fill_polygon(grid, n, polygon)
        for y in range(size):
            rows = grid[y * SUPERSAMPLE:(y + 1) * SUPERSAMPLE]
            for x in range(size):
                covered = sum(sum(r[x * SUPERSAMPLE:(x + 1) * SUPERSAMPLE]) for r in rows)
                if not covered:
                    continue
                a = covered / (SUPERSAMPLE * SUPERSAMPLE)
                r0, g0, b0, a0 = pixels[y][x]
                out_a = a + a0 * (1 - a)
                mix = [(c / 255.0 * a + p * a0 * (1 - a)) / out_a for c, p in zip(colour, (r0, g0, b0))]
                pixels[y][x] = (mix[0], mix[1], mix[2], out_a)
    return [[tuple(round(v * 255) for v in p) for p in row] for row in pixels]


def png_bytes(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bitmap_bytes(rows):
    """A DIB as icons hold it: doubled height, BGRA rows bottom-up, then an all-clear AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    return header + colour + b"\x00" * (mask_stride * size)


def ico_bytes(frames):
    count = len(frames)
    out = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    images = b""
    for size, data in frames:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(images))
        images += data
    return out + images


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "app", "res", "corvanel.ico")
    frames = []
    for size in (16, 32, 48, 256):
        rows = render(size)
        frames.append((size, png_bytes(rows) if size >= 256 else bitmap_bytes(rows)))
    with open(target, "wb") as f:
        f.write(ico_bytes(frames))
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
