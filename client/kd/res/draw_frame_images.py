#!/usr/bin/env python3
"""Draws the frames' tool bar strips and the heads' tab tiles into images/.

toolbar127.png: 16 x 15 images on light grey (#C0C0C0, the transparent
colour of 15-pixel strips); toolbar128.png and toolbar129.png: 32 x 32
images on magenta; 137.png: nine 8 x 28 tab tiles (selected, hot,
normal; each left, middle, right). Run it again after changing a drawing:
    python3 client/kd/res/draw_frame_images.py
"""
import math

from draw_grid_images import Picture

GREY = (192, 192, 192)
DARK = (40, 40, 40)
MID = (110, 110, 110)
WHITE = (255, 255, 255)
PAPER = (250, 250, 240)
BLUE = (30, 90, 180)
LIGHTBLUE = (150, 190, 240)
GREEN = (30, 140, 60)
RED = (200, 40, 40)
YELLOW = (240, 200, 60)
BROWN = (170, 120, 40)


class Cell:
    """One image of a strip: drawing in a unit square scaled to the image."""

    def __init__(self, pic, index, size):
        self.p, self.x0, self.s = pic, index * size[0], size

    def sx(self, u):
        return self.x0 + round(u * (self.s[0] - 1) / 31)

    def sy(self, u):
        return round(u * (self.s[1] - 1) / 31)

    def fill(self, x0, y0, x1, y1, c):
        self.p.fill(self.sx(x0), self.sy(y0), self.sx(x1) + 1, self.sy(y1) + 1, c)

    def frame(self, x0, y0, x1, y1, c):
        self.p.frame(self.sx(x0), self.sy(y0), self.sx(x1) + 1, self.sy(y1) + 1, c)

    def box(self, x0, y0, x1, y1, inner, edge):
        self.fill(x0, y0, x1, y1, inner)
        self.frame(x0, y0, x1, y1, edge)

    def line(self, x0, y0, x1, y1, c, thick=1):
        for d in range(thick):
            self.p.line(self.sx(x0) + d, self.sy(y0), self.sx(x1) + d, self.sy(y1), c)

    def poly(self, pts, c):
        self.p.polygon([(self.sx(x) + 0.5, self.sy(y) + 0.5) for x, y in pts], c)

    def ring(self, cx, cy, r, c, a0=0, a1=360, thick=2):
        for t in range(thick):
            rr = r - t * 31 / self.s[0]
            for a in range(a0, a1, 3):
                x = cx + rr * math.cos(math.radians(a))
                y = cy - rr * math.sin(math.radians(a))
                self.p.put(self.sx(x), self.sy(y), c)


def page(c, x=7, y=3, w=17, h=24):
    c.box(x, y, x + w, y + h, PAPER, DARK)
    for k in range(3):
        c.line(x + 3, y + 7 + k * 5, x + w - 3, y + 7 + k * 5, MID)


def arrow_up(c, x, y, col):
    c.poly([(x, y + 8), (x + 7, y), (x + 14, y + 8)], col)
    c.fill(x + 4, y + 8, x + 10, y + 16, col)


def arrow_down(c, x, y, col):
    c.fill(x + 4, y, x + 10, y + 8, col)
    c.poly([(x, y + 8), (x + 7, y + 16), (x + 14, y + 8)], col)


def new_list(c):
    page(c)
    c.poly([(22, 2), (29, 9), (22, 16), (15, 9)], YELLOW)


def open_list(c):
    c.box(3, 9, 27, 27, YELLOW, BROWN)
    c.box(3, 6, 13, 9, YELLOW, BROWN)
    c.poly([(7, 14), (31, 14), (26, 28), (3, 28)], (250, 220, 110))


def save_list(c):
    c.box(4, 4, 27, 27, BLUE, DARK)
    c.box(9, 4, 22, 12, WHITE, DARK)
    c.box(8, 17, 23, 27, GREY, DARK)


def cut(c):
    c.line(9, 3, 19, 20, DARK, 2)
    c.line(22, 3, 12, 20, DARK, 2)
    c.ring(9, 24, 5, RED)
    c.ring(22, 24, 5, RED)


def copy(c):
    page(c, 4, 3, 15, 19)
    page(c, 12, 9, 15, 19)


def paste(c):
    c.box(5, 5, 23, 28, BROWN, DARK)
    c.box(10, 2, 18, 7, GREY, DARK)
    page(c, 13, 11, 15, 18)


def print_list(c):
    c.box(8, 3, 23, 12, PAPER, DARK)
    c.box(3, 12, 28, 24, GREY, DARK)
    c.box(8, 20, 23, 29, PAPER, DARK)
    c.fill(23, 15, 25, 16, GREEN)


def about(c):
    c.ring(15, 15, 13, BLUE, thick=3)
    c.fill(14, 7, 17, 10, BLUE)
    c.fill(14, 13, 17, 23, BLUE)


def font(c):
    c.line(5, 27, 15, 4, DARK, 3)
    c.line(15, 4, 25, 27, DARK, 3)
    c.fill(9, 18, 21, 20, DARK)


def post(c):
    c.ring(15, 19, 11, BLUE, thick=3)
    arrow_up(c, 8, 1, GREEN)


def retrieve(c):
    c.ring(15, 12, 11, BLUE, thick=3)
    arrow_down(c, 8, 14, GREEN)


def close(c):
    c.line(6, 6, 25, 25, RED, 3)
    c.line(25, 6, 6, 25, RED, 3)


def ditto(c):
    for x in (7, 18):
        c.fill(x, 6, x + 5, 12, DARK)
        c.line(x + 5, 12, x + 1, 20, DARK, 2)


def add_column(c):
    c.box(3, 4, 20, 27, WHITE, DARK)
    c.line(11, 4, 11, 27, DARK)
    c.fill(21, 12, 30, 16, GREEN)
    c.fill(24, 8, 27, 20, GREEN)


def undo(c):
    c.ring(16, 18, 10, BLUE, 0, 180, 3)
    c.poly([(1, 18), (11, 18), (6, 25)], BLUE)


def redo(c):
    c.ring(16, 18, 10, BLUE, 0, 180, 3)
    c.poly([(21, 18), (31, 18), (26, 25)], BLUE)


def sort(c):
    arrow_up(c, 2, 4, BLUE)
    arrow_down(c, 16, 10, BLUE)


def refresh(c):
    c.ring(15, 16, 11, GREEN, 30, 330, 3)
    c.poly([(20, 2), (29, 9), (19, 13)], GREEN)


def ack(c):
    c.line(4, 16, 12, 25, GREEN, 4)
    c.line(12, 25, 27, 5, GREEN, 4)


def help_(c):
    c.ring(15, 10, 7, BLUE, 180, 360 + 90, 3)
    c.fill(14, 16, 17, 21, BLUE)
    c.fill(14, 24, 17, 27, BLUE)


def check_updates(c):
    c.box(3, 6, 20, 27, PAPER, DARK)
    c.ring(20, 13, 7, BLUE, thick=3)
    c.line(24, 18, 29, 26, BLUE, 3)


def logo(c):
    c.ring(15, 15, 12, (130, 60, 160), thick=4)
    c.line(18, 19, 27, 29, (130, 60, 160), 4)


def strip(name, size, drawings, background):
    p = Picture(size[0] * len(drawings), size[1])
    p.px = [[background] * p.w for _ in range(p.h)]
    for i, draw in enumerate(drawings):
        draw(Cell(p, i, size))
    p.save(name)


def tab_tiles():
    w, h = 8, 28
    p = Picture(9 * w, h)
    sets = [((255, 255, 255), (120, 120, 120), 0),   # selected
            ((226, 238, 252), (90, 140, 210), 3),    # hot
            ((232, 232, 232), (150, 150, 150), 3)]   # normal
    for s, (body, edge, top) in enumerate(sets):
        for k in range(3):
            x = (s * 3 + k) * w
            p.fill(x, top + 2, x + w, h, body)
            p.fill(x, top, x + w, top + 1, edge)
            if k == 0:
                p.fill(x, top, x + 1, h, edge)
                p.fill(x, top, x + 2, top + 2, (255, 0, 255))
                p.put(x + 1, top + 1, edge)
            if k == 2:
                p.fill(x + w - 1, top, x + w, h, edge)
                p.fill(x + w - 2, top, x + w, top + 2, (255, 0, 255))
                p.put(x + w - 2, top + 1, edge)
            if s == 0:
                p.fill(x + (1 if k == 0 else 0), top + 1, x + w - (1 if k == 2 else 0),
                       top + 2, body)
            else:
                p.fill(x + (1 if k == 0 else 0), top + 1, x + w - (1 if k == 2 else 0),
                       top + 2, body)
    p.save("137.png")


if __name__ == "__main__":
    strip("toolbar127.png", (16, 15),
          [new_list, open_list, save_list, cut, copy, paste, print_list, about, font], GREY)
    strip("toolbar128.png", (32, 32),
          [post, retrieve, save_list, close, print_list, cut, copy, paste, ditto,
           add_column, undo, redo, sort, refresh, ack, help_], (255, 0, 255))
    strip("toolbar129.png", (32, 32),
          [new_list, open_list, check_updates, sort, help_, logo], (255, 0, 255))
    tab_tiles()
