#!/usr/bin/env python3
"""Draws the publishing page's marks into images/ as PNG files: 365 points
at the drop-down being explained, 366 stands beside the others. They sit on
the page's white. Run it again after changing a drawing:
    python3 client/kd/res/draw_page_images.py
"""
from draw_grid_images import Picture

WHITE = (255, 255, 255)
BLUE = (40, 90, 190)
GREY = (200, 200, 200)


def marks():
    mark = Picture(10, 10)
    mark.fill(0, 0, 10, 10, WHITE)
    mark.polygon([(1, 0), (9, 5), (1, 10)], BLUE)
    mark.save("365.png")
    other = Picture(10, 10)
    other.fill(0, 0, 10, 10, WHITE)
    other.fill(4, 4, 6, 6, GREY)
    other.save("366.png")


if __name__ == "__main__":
    marks()
