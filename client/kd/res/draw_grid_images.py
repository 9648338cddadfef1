#!/usr/bin/env python3
"""Draws the grid's pictures into images/ as PNG files.

Each picture holds its images side by side; magenta (#FF00FF) is the
transparent colour. Run it again after changing a drawing:
    python3 client/kd/res/draw_grid_images.py
"""
import os
import struct
import zlib

MAGENTA = (255, 0, 255)
HERE = os.path.dirname(os.path.abspath(__file__))


class Picture:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[MAGENTA] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.put(x, y0, c)
            self.put(x, y1 - 1, c)
        for y in range(y0, y1):
            self.put(x0, y, c)
            self.put(x1 - 1, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def polygon(self, pts, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(pts, x + 0.5, y + 0.5):
                    self.put(x, y, c)

    def save(self, name):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        png = (b"\x89PNG\r\n\x1a\n"
               + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(raw, 9))
               + chunk(b"IEND", b""))
        with open(os.path.join(HERE, "images", name), "wb") as f:
            f.write(png)


def inside(pts, x, y):
    res = False
    j = len(pts) - 1
    for i in range(len(pts)):
        (xi, yi), (xj, yj) = pts[i], pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            res = not res
        j = i
    return res


def star_points(cx, cy, r_out, r_in):
    import math
    pts = []
    for k in range(10):
        r = r_out if k % 2 == 0 else r_in
        a = -math.pi / 2 + k * math.pi / 5
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


GREY = (128, 128, 128)
DARK = (64, 64, 64)
WHITE = (255, 255, 255)
BLUE = (30, 80, 160)
RED = (200, 30, 30)


def checkbox():
    # 0 no value, 1 below the range, 2 above it, 3 unchecked, 4 checked.
    # A box never set looks unchecked: a pale one would look disabled.
    p = Picture(5 * 16, 16)
    for i in range(5):
        x = i * 16
        p.fill(x + 2, 2, x + 14, 14, WHITE)
        p.frame(x + 2, 2, x + 14, 14, DARK)
        if i == 1:
            p.fill(x + 5, 7, x + 11, 9, GREY)
        elif i == 2:
            p.fill(x + 5, 7, x + 11, 9, GREY)
            p.fill(x + 7, 5, x + 9, 11, GREY)
        elif i == 4:
            for d in range(3):
                p.line(x + 4, 7 + d, x + 6, 9 + d, BLUE)
                p.line(x + 6, 9 + d, x + 11, 4 + d, BLUE)
    p.save("133.png")


def flag():
    # 0 no value, 1 below, 2 above, 3 not flagged, 4 flagged.
    p = Picture(5 * 16, 16)
    for i in range(5):
        x = i * 16
        if i == 0:
            continue
        pole = GREY if i == 3 else DARK
        p.fill(x + 4, 2, x + 5, 15, pole)
        cloth = {1: (180, 180, 180), 2: (180, 180, 180), 3: (235, 235, 235), 4: RED}[i]
        p.polygon([(x + 5, 2), (x + 13, 5), (x + 5, 9)], cloth)
        if i == 3:
            p.line(x + 5, 2, x + 13, 5, GREY)
            p.line(x + 13, 5, x + 5, 9, GREY)
    p.save("134.png")


def star():
    # 0 unlit, 1 lit, 2 and 3 as 0 and 1, 4 and 5 the same under the mouse.
    p = Picture(6 * 16, 16)
    looks = [((215, 215, 215), GREY), ((255, 196, 0), (190, 120, 0))] * 2 + [
        ((255, 236, 170), (200, 160, 60)), ((255, 150, 0), (170, 90, 0))]
    for i, (inner, edge) in enumerate(looks):
        pts = star_points(i * 16 + 8, 8.5, 7.5, 3.2)
        p.polygon(pts, edge)
        p.polygon(star_points(i * 16 + 8, 8.5, 5.8, 2.4), inner)
    p.save("135.png")


def backbox():
    # The left and the right end of a strip's frame.
    p = Picture(2 * 4, 16)
    p.fill(1, 1, 4, 2, GREY)
    p.fill(1, 1, 2, 15, GREY)
    p.fill(1, 14, 4, 15, GREY)
    p.fill(4, 1, 7, 2, GREY)
    p.fill(6, 1, 7, 15, GREY)
    p.fill(4, 14, 7, 15, GREY)
    p.save("136.png")


def drop_marker():
    # One image 25 wide; the line of the marker is 8 pixels down.
    p = Picture(25, 17)
    p.polygon([(0, 3), (6, 8.5), (0, 14)], BLUE)
    p.fill(5, 7, 25, 10, BLUE)
    p.save("263.png")


def group_button():
    # 0 open, 1 closed, 2 turning (keys), then the same pressed, 5 turning
    # (mouse); each 20 wide.
    p = Picture(6 * 20, 16)
    for i in range(6):
        x = i * 20 + 4
        pressed = i >= 3
        p.fill(x, 3, x + 11, 14, (225, 232, 242) if pressed else WHITE)
        p.frame(x, 3, x + 11, 14, BLUE)
        p.fill(x + 2, 8, x + 9, 9, DARK)
        if i in (1, 4):
            p.fill(x + 5, 5, x + 6, 12, DARK)
        if i in (2, 5):
            p.line(x + 3, 11, x + 8, 6, DARK)
    p.save("270.png")


def sort_marks():
    # 0 ascending, 1 descending, 2 and 3 the same under the mouse.
    p = Picture(4 * 10, 8)
    for i in range(4):
        x = i * 10
        c = (90, 90, 90) if i < 2 else BLUE
        if i % 2 == 0:
            p.polygon([(x + 1, 7), (x + 9, 7), (x + 5, 1)], c)
        else:
            p.polygon([(x + 1, 1), (x + 9, 1), (x + 5, 7)], c)
    p.save("280.png")


if __name__ == "__main__":
    checkbox()
    flag()
    star()
    backbox()
    drop_marker()
    group_button()
    sort_marks()
