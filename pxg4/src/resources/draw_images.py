#!/usr/bin/env python3
"""Draws the arrow and check-mark images of the light and dark themes.

Run from this folder; the PNG files are written beside it. Plain Python (zlib)
so that the images can be redrawn on any machine without extra packages.
"""
import math
import struct
import zlib

LIGHT = (58, 58, 58)
DARK = (221, 221, 221)
SUB = 4  # supersampling per axis for smooth edges


def png(path, width, height, rgba_rows):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def inside_polygon(x, y, pts):
    hit = False
    n = len(pts)
    for i in range(n):
        x1, y1 = pts[i]
        x2, y2 = pts[(i + 1) % n]
        if (y1 > y) != (y2 > y):
            xc = x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            if x < xc:
                hit = not hit
    return hit


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def render(width, height, covered, colour):
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            hits = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    if covered(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB):
                        hits += 1
            alpha = round(255 * hits / (SUB * SUB))
            row += [colour[0], colour[1], colour[2], alpha]
        rows.append(row)
    return rows


def triangle(points):
    return lambda x, y: inside_polygon(x, y, points)


def polyline(points, width):
    segs = list(zip(points, points[1:]))
    return lambda x, y: any(segment_distance(x, y, a, b) <= width / 2 for a, b in segs)


def rotate(points, size, quarter_turns):
    out = []
    for x, y in points:
        for _ in range(quarter_turns):
            x, y = size - y, x
        out.append((x, y))
    return out


def main():
    big_up = [(32, 12), (56, 48), (8, 48)]
    small_up = [(8, 4.5), (12.5, 10.5), (3.5, 10.5)]
    check = [(3.5, 8.5), (7, 12), (13.5, 4)]
    for theme, colour in (("light", LIGHT), ("dark", DARK)):
        png(f"check_select-{theme}.png", 17, 16, render(17, 16, polyline(check, 2.4), colour))
        png(f"arrow_up-{theme}.png", 64, 64, render(64, 64, triangle(big_up), colour))
        png(f"arrow_down-{theme}.png", 64, 64, render(64, 64, triangle(rotate(big_up, 64, 2)), colour))
        # Turning the up arrow clockwise by quarter turns gives right, down, left.
        for name, turns in (("up", 0), ("right", 1), ("down", 2), ("left", 3)):
            png(f"{name}-arrow-{theme}.png", 16, 16,
                render(16, 16, triangle(rotate(small_up, 16, turns)), colour))


if __name__ == "__main__":
    main()
