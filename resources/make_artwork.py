#!/usr/bin/env python3
"""Draws the images compiled into the tools (resources/images/*.png).

Only the standard library is used: shapes are signed-distance functions,
painted with one-pixel anti-aliasing onto an RGBA canvas and written as PNG.
Run from anywhere:  python3 resources/make_artwork.py
The output is deterministic, so the committed PNGs only change when the
drawing below changes.
"""

import math
import os
import struct
import zlib

OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "images")


# ---------------------------------------------------------------- PNG output

def write_png(path, width, height, rgba_rows):
    """rgba_rows: list of bytes objects, 4 * width bytes each."""
    raw = b"".join(b"\x00" + row for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------- canvas

def rgb(hex_text, alpha=1.0):
    h = hex_text.lstrip("#")
    return (int(h[0:2], 16) / 255.0, int(h[2:4], 16) / 255.0, int(h[4:6], 16) / 255.0, alpha)


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c1, c2))


class Canvas:
    """Premultiplied RGBA floats; y grows downwards, pixel centres at +0.5."""

    def __init__(self, width, height, background=(0.0, 0.0, 0.0, 0.0)):
        self.w = width
        self.h = height
        r, g, b, a = background
        self.px = [[r * a, g * a, b * a, a] for _ in range(width * height)]

    def fill(self, shape, paint, soft=1.0, opacity=1.0):
        """Paints a shape. paint: an RGBA tuple or a function (x, y) -> RGBA.
        soft: width of the anti-aliased edge in pixels (larger = blurred)."""
        x0, y0, x1, y1 = shape.bbox
        pad = soft + 1
        xa = max(0, int(math.floor(x0 - pad)))
        ya = max(0, int(math.floor(y0 - pad)))
        xb = min(self.w, int(math.ceil(x1 + pad)))
        yb = min(self.h, int(math.ceil(y1 + pad)))
        const = None if callable(paint) else paint
        dist = shape.dist
        for y in range(ya, yb):
            py = y + 0.5
            row = y * self.w
            for x in range(xa, xb):
                px = x + 0.5
                d = dist(px, py)
                cov = 0.5 - d / soft
                if cov <= 0.0:
                    continue
                if cov > 1.0:
                    cov = 1.0
                r, g, b, a = const if const is not None else paint(px, py)
                a *= cov * opacity
                p = self.px[row + x]
                k = 1.0 - a
                p[0] = r * a + p[0] * k
                p[1] = g * a + p[1] * k
                p[2] = b * a + p[2] * k
                p[3] = a + p[3] * k

    def save(self, name):
        rows = []
        for y in range(self.h):
            row = bytearray()
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a > 0.0:
                    r, g, b = r / a, g / a, b / a
                row += bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))
            rows.append(bytes(row))
        os.makedirs(OUT_DIR, exist_ok=True)
        write_png(os.path.join(OUT_DIR, name), self.w, self.h, rows)


# ---------------------------------------------------------------- shapes
# Every shape has dist(x, y) (negative inside) and bbox (x0, y0, x1, y1).

class Shape:
    def __init__(self, dist, bbox):
        self.dist = dist
        self.bbox = bbox

    def __or__(self, other):
        a, b = self.dist, other.dist
        return Shape(lambda x, y: min(a(x, y), b(x, y)),
                     (min(self.bbox[0], other.bbox[0]), min(self.bbox[1], other.bbox[1]),
                      max(self.bbox[2], other.bbox[2]), max(self.bbox[3], other.bbox[3])))

    def __sub__(self, other):
        a, b = self.dist, other.dist
        return Shape(lambda x, y: max(a(x, y), -b(x, y)), self.bbox)

    def __and__(self, other):
        a, b = self.dist, other.dist
        return Shape(lambda x, y: max(a(x, y), b(x, y)), self.bbox)

    def grow(self, amount):
        a = self.dist
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: a(x, y) - amount, (x0 - amount, y0 - amount, x1 + amount, y1 + amount))

    def outline(self, width):
        a = self.dist
        x0, y0, x1, y1 = self.bbox
        h = width / 2.0
        return Shape(lambda x, y: abs(a(x, y)) - h, (x0 - h, y0 - h, x1 + h, y1 + h))

    def moved(self, dx, dy):
        a = self.dist
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: a(x - dx, y - dy), (x0 + dx, y0 + dy, x1 + dx, y1 + dy))


def union(shapes):
    result = shapes[0]
    for s in shapes[1:]:
        result = result | s
    return result


def circle(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def rounded_rect(x0, y0, x1, y1, radius=0.0):
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - radius, (y1 - y0) / 2.0 - radius

    def d(x, y):
        qx = abs(x - cx) - hx
        qy = abs(y - cy) - hy
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius

    return Shape(d, (x0, y0, x1, y1))


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def line(ax, ay, bx, by, width):
    """A stroke with round caps."""
    h = width / 2.0
    return Shape(lambda x, y: _segment_distance(x, y, ax, ay, bx, by) - h,
                 (min(ax, bx) - h, min(ay, by) - h, max(ax, bx) + h, max(ay, by) + h))


def polyline(points, width):
    return union([line(a[0], a[1], b[0], b[1], width) for a, b in zip(points, points[1:])])


def polygon(points):
    """A convex or concave simple polygon (exact distance, even-odd inside test)."""
    n = len(points)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            best = min(best, _segment_distance(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -best if inside else best

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return Shape(d, (min(xs), min(ys), max(xs), max(ys)))


def arc(cx, cy, r, a0, a1, width):
    """A circular stroke from angle a0 to a1 (degrees, counter-clockwise, 0 = right,
    90 = up on screen), with round caps."""
    h = width / 2.0
    a0r, a1r = math.radians(a0), math.radians(a1)
    span = (a1r - a0r) % (2 * math.pi) or 2 * math.pi
    ends = [(cx + r * math.cos(a), cy - r * math.sin(a)) for a in (a0r, a1r)]

    def d(x, y):
        ang = math.atan2(-(y - cy), x - cx)
        if (ang - a0r) % (2 * math.pi) <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - h
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - h

    return Shape(d, (cx - r - h, cy - r - h, cx + r + h, cy + r + h))


def rotate_points(points, cx, cy, degrees):
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c) for x, y in points]


# ---------------------------------------------------------------- paints

def vertical_gradient(y0, y1, top, bottom):
    return lambda x, y: mix(top, bottom, (y - y0) / float(y1 - y0))


def radial_gradient(cx, cy, r, inner, outer):
    return lambda x, y: mix(inner, outer, math.hypot(x - cx, y - cy) / r)


# ---------------------------------------------------------------- stroke font
# Glyphs on a cap height of 10 units, y downwards; ("l", points...) is a
# polyline, ("a", cx, cy, r, a0, a1) an arc. Each glyph has its advance width.

LATIN = {
    "A": (6.5, [("l", (0, 10), (3.25, 0), (6.5, 10)), ("l", (1.2, 6.6), (5.3, 6.6))]),
    "C": (6.5, [("a", 3.25, 3.25, 3.25, 25, 180), ("l", (0, 3.25), (0, 6.75)),
                ("a", 3.25, 6.75, 3.25, 180, 335)]),
    "D": (6.5, [("l", (1.5, 0), (0, 0), (0, 10), (1.5, 10)), ("a", 1.5, 5, 5, -90, 90)]),
    "E": (6.0, [("l", (6, 0), (0, 0), (0, 10), (6, 10)), ("l", (0, 5), (5, 5))]),
    "H": (6.5, [("l", (0, 0), (0, 10)), ("l", (6.5, 0), (6.5, 10)), ("l", (0, 5), (6.5, 5))]),
    "L": (5.5, [("l", (0, 0), (0, 10), (5.5, 10))]),
    "M": (8.0, [("l", (0, 10), (0, 0), (4, 7), (8, 0), (8, 10))]),
    "N": (6.5, [("l", (0, 10), (0, 0), (6.5, 10), (6.5, 0))]),
    "O": (6.5, [("a", 3.25, 3.25, 3.25, 0, 180), ("l", (0, 3.25), (0, 6.75)),
                ("a", 3.25, 6.75, 3.25, 180, 360), ("l", (6.5, 3.25), (6.5, 6.75))]),
    "R": (6.5, [("l", (0, 10), (0, 0), (3.5, 0)), ("a", 3.5, 2.75, 2.75, -90, 90),
                ("l", (3.5, 5.5), (0, 5.5)), ("l", (3.2, 5.5), (6.5, 10))]),
    "S": (5.6, [("a", 2.8, 2.5, 2.5, 35, 270), ("a", 2.8, 7.5, 2.5, -145, 90)]),
    "T": (6.5, [("l", (0, 0), (6.5, 0)), ("l", (3.25, 0), (3.25, 10))]),
    "U": (6.5, [("l", (0, 0), (0, 6.75)), ("a", 3.25, 6.75, 3.25, 180, 360), ("l", (6.5, 6.75), (6.5, 0))]),
    "W": (9.0, [("l", (0, 0), (2.2, 10), (4.5, 2.5), (6.8, 10), (9, 0))]),
    " ": (3.5, []),
}

# Chinese glyphs on a 10 x 10 square: "下载工具" (download tool).
CHINESE = {
    "下": (10, [("l", (0.4, 1.0), (9.6, 1.0)), ("l", (4.4, 1.0), (4.4, 10)), ("l", (5.4, 4.0), (7.6, 6.2))]),
    "载": (10, [("l", (1.0, 1.8), (5.2, 1.8)), ("l", (3.1, 0.2), (3.1, 3.2)),
               ("l", (0.3, 3.6), (9.4, 3.2)),
               ("l", (0.8, 5.0), (5.2, 5.0)), ("l", (2.8, 5.0), (1.3, 7.3), (5.0, 7.3)),
               ("l", (3.1, 6.0), (3.1, 10)), ("l", (0.4, 8.7), (5.6, 8.5)),
               ("l", (6.0, 0.4), (6.6, 5.0), (7.8, 8.0), (9.5, 9.6), (9.7, 8.0)),
               ("l", (9.2, 5.4), (5.9, 9.4)), ("l", (7.8, 0.5), (8.7, 1.6))]),
    "工": (10, [("l", (1.2, 1.2), (8.8, 1.2)), ("l", (5.0, 1.2), (5.0, 8.8)), ("l", (0.2, 8.8), (9.8, 8.8))]),
    "具": (10, [("l", (2.2, 7.0), (2.2, 0.4), (7.8, 0.4), (7.8, 7.0)),
               ("l", (2.2, 2.6), (7.8, 2.6)), ("l", (2.2, 4.8), (7.8, 4.8)),
               ("l", (0.3, 7.0), (9.7, 7.0)),
               ("l", (3.6, 8.1), (1.6, 9.8)), ("l", (6.4, 8.1), (8.4, 9.8))]),
}


def text_shape(text, font, x, y, size, weight, gap=1.2):
    """Strokes of a text whose glyphs are `size` pixels high, top left at (x, y);
    gap: space between glyphs in glyph units. Returns the shape and its width."""
    s = size / 10.0
    parts = []
    cursor = x
    for ch in text:
        advance, strokes = font[ch]
        for stroke in strokes:
            if stroke[0] == "l":
                parts.append(polyline([(cursor + px * s, y + py * s) for px, py in stroke[1:]], weight))
            else:
                _, cx, cy, r, a0, a1 = stroke
                parts.append(arc(cursor + cx * s, y + cy * s, r * s, a0, a1, weight))
        cursor += (advance + gap) * s
    return (union(parts) if parts else None), cursor - x


# ---------------------------------------------------------------- icons (32 x 32)

SHADOW = (0.0, 0.0, 0.0, 0.35)
WHITE = (1.0, 1.0, 1.0, 1.0)


def icon_with_shadow(canvas, shape, paint):
    canvas.fill(shape.moved(0.6, 1.2), SHADOW, soft=2.0)
    canvas.fill(shape, paint)


def draw_start():
    c = Canvas(32, 32)
    disc = circle(16, 16, 13.5)
    icon_with_shadow(c, disc, radial_gradient(12, 10, 20, rgb("#6fd36a"), rgb("#1f8a2a")))
    c.fill(disc.outline(1.0), rgb("#176b20"))
    c.fill(polygon([(12.5, 9.0), (23.0, 16.0), (12.5, 23.0)]).grow(0.8), WHITE)
    c.save("start.png")


def draw_stop():
    c = Canvas(32, 32)
    disc = circle(16, 16, 13.5)
    icon_with_shadow(c, disc, radial_gradient(12, 10, 20, rgb("#f07a6e"), rgb("#b3261e")))
    c.fill(disc.outline(1.0), rgb("#8c1c16"))
    c.fill(rounded_rect(10.5, 10.5, 21.5, 21.5, 1.5), WHITE)
    c.save("stop.png")


def draw_quit():
    c = Canvas(32, 32)
    # A door frame with an arrow leaving it.
    frame = rounded_rect(4, 3.5, 18, 28.5, 1.5)
    icon_with_shadow(c, frame, vertical_gradient(3, 29, rgb("#8a6a4a"), rgb("#5c4330")))
    c.fill(rounded_rect(6.5, 6, 15.5, 26, 0.8), rgb("#f3eee6"))
    c.fill(circle(13.3, 16.5, 1.1), rgb("#5c4330"))
    arrow = line(12, 16, 24, 16, 3.4) | polygon([(22, 10), (29.5, 16), (22, 22)])
    c.fill(arrow.moved(0.5, 1.0), SHADOW, soft=2.0)
    c.fill(arrow, rgb("#d8432f"))
    c.save("quit.png")


def draw_manual():
    c = Canvas(32, 32)
    # A closed book: blue cover, white page edge, a question mark on the cover.
    cover = rounded_rect(6, 3, 27, 28, 2)
    icon_with_shadow(c, cover, vertical_gradient(3, 28, rgb("#4f8fdc"), rgb("#1f5aa6")))
    c.fill(rounded_rect(6, 24, 26, 28.5, 1.5), rgb("#f4f4f0"))
    c.fill(line(7.5, 26.2, 25, 26.2, 0.6), rgb("#c9c9c0"))
    c.fill(rounded_rect(6, 3, 9, 25, 1.0), rgb("#173f78"))
    mark = arc(18, 10.5, 3.6, -90, 160, 2.2) | line(18, 14.1, 18, 16.3, 2.2) | circle(18, 20.2, 1.35)
    c.fill(mark, WHITE)
    c.save("user mamual.png")


def gear_shape(cx, cy, outer, inner, teeth, tooth_width):
    body = circle(cx, cy, inner)
    parts = [body]
    for i in range(teeth):
        pts = [(cx - tooth_width / 2, cy - outer), (cx + tooth_width / 2, cy - outer),
               (cx + tooth_width / 2 + 0.8, cy - inner + 1), (cx - tooth_width / 2 - 0.8, cy - inner + 1)]
        parts.append(polygon(rotate_points(pts, cx, cy, i * 360.0 / teeth)))
    return union(parts)


def draw_setup():
    c = Canvas(32, 32)
    gear = gear_shape(16, 16, 14, 10.5, 8, 4.6) - circle(16, 16, 4.2)
    icon_with_shadow(c, gear, radial_gradient(12, 10, 22, rgb("#b9c4d0"), rgb("#5d6b7a")))
    c.fill(gear.outline(0.9), rgb("#3f4a56"))
    c.save("setup.png")


def draw_about():
    c = Canvas(32, 32)
    disc = circle(16, 16, 13.5)
    icon_with_shadow(c, disc, radial_gradient(12, 10, 20, rgb("#6aa8ef"), rgb("#1d5fb5")))
    c.fill(disc.outline(1.0), rgb("#174c91"))
    c.fill(circle(16, 9.6, 2.0), WHITE)
    c.fill(rounded_rect(14.2, 13.5, 17.8, 24, 1.2), WHITE)
    c.save("about.png")


def window_frame(c):
    frame = rounded_rect(3, 5, 29, 27, 2)
    icon_with_shadow(c, frame, rgb("#5d6b7a"))
    c.fill(rounded_rect(4.5, 6.5, 27.5, 25.5, 1), rgb("#fbfcfd"))


def draw_statusbar():
    c = Canvas(32, 32)
    window_frame(c)
    c.fill(rounded_rect(4.5, 20.5, 27.5, 25.5, 1), rgb("#2f7fd8"))
    c.fill(line(7, 23, 15, 23, 1.4), WHITE)
    c.fill(line(7, 10, 24, 10, 1.2), rgb("#c5cdd6"))
    c.fill(line(7, 13.5, 21, 13.5, 1.2), rgb("#c5cdd6"))
    c.save("statusbar.png")


def draw_toolbar():
    c = Canvas(32, 32)
    window_frame(c)
    c.fill(rounded_rect(4.5, 6.5, 27.5, 12.5, 1), rgb("#2f7fd8"))
    for x in (7, 12, 17):
        c.fill(rounded_rect(x, 8, x + 3.4, 11, 0.6), WHITE)
    c.fill(line(7, 17, 24, 17, 1.2), rgb("#c5cdd6"))
    c.fill(line(7, 20.5, 21, 20.5, 1.2), rgb("#c5cdd6"))
    c.save("toolbar.png")


def draw_users():
    c = Canvas(32, 32)
    # Two people: one behind, one in front.
    back = circle(21, 9.5, 4.2) | (circle(21, 24, 8) & rounded_rect(12, 15, 30, 24, 0))
    c.fill(back, rgb("#8fb3d9"))
    front = circle(12.5, 11, 5.0) | (circle(12.5, 28, 10) & rounded_rect(2, 17.5, 23, 28, 0))
    icon_with_shadow(c, front, vertical_gradient(6, 28, rgb("#3d86d6"), rgb("#1d4f8f")))
    c.fill(circle(12.5, 11, 5.0).outline(1.6), WHITE, opacity=0.9)
    c.save("snSet.png")


# ---------------------------------------------------------------- logo and splash

def logo_mark(c, x, y, size):
    """A rounded square with a "T" whose stem ends in a downward arrow."""
    s = size / 64.0
    square = rounded_rect(x, y, x + size, y + size, 13 * s)
    c.fill(square.moved(1.0 * s, 2.0 * s), SHADOW, soft=3.0 * s)
    c.fill(square, vertical_gradient(y, y + size, rgb("#33b4e8"), rgb("#1450a3")))
    c.fill(rounded_rect(x + 2 * s, y + 2 * s, x + size - 2 * s, y + size / 2, 11 * s),
           (1.0, 1.0, 1.0, 0.12))
    bar = rounded_rect(x + 13 * s, y + 12 * s, x + 51 * s, y + 21 * s, 2.5 * s)
    stem = rounded_rect(x + 27.5 * s, y + 16 * s, x + 36.5 * s, y + 38 * s, 1 * s)
    head = polygon([(x + 19 * s, y + 36 * s), (x + 45 * s, y + 36 * s), (x + 32 * s, y + 52 * s)]).grow(1.2 * s)
    c.fill(bar | stem | head, WHITE)


def draw_logo_icon():
    c = Canvas(64, 64)
    logo_mark(c, 2, 1, 60)
    c.save("tarvix_logo_icon.png")


def draw_splash(name, chinese):
    w, h = 480, 300
    c = Canvas(w, h)
    c.fill(rounded_rect(0, 0, w, h, 0), vertical_gradient(0, h, rgb("#0f2f5c"), rgb("#1c5c9e")))
    # Soft light arcs in the background.
    for i, r in enumerate((220, 260, 300)):
        c.fill(arc(w + 40, h + 60, r, 90, 180, 1.5), (1.0, 1.0, 1.0, 0.10 - 0.025 * i))
    logo_mark(c, 40, 70, 100)

    title, _ = text_shape("LUMEROC", LATIN, 170, 82, 40, 4.2)
    c.fill(title.moved(1, 2), SHADOW, soft=3.0)
    c.fill(title, WHITE)
    c.fill(line(170, 140, 440, 140, 1.5), rgb("#7fc4ef", 0.9))
    if chinese:
        sub, _ = text_shape("下载工具", CHINESE, 172, 154, 28, 2.6, gap=2.0)
    else:
        sub, _ = text_shape("HANDSET DOWNLOAD TOOL", LATIN, 172, 156, 13, 1.6, gap=1.5)
    c.fill(sub, rgb("#cfe8fa"))

    # Loading strip at the bottom.
    c.fill(rounded_rect(0, h - 26, w, h, 0), (0.0, 0.0, 0.0, 0.25))
    for i in range(5):
        c.fill(circle(w / 2 - 24 + i * 12, h - 13, 2.6), (1.0, 1.0, 1.0, 0.35 + 0.13 * i))
    c.save(name)


def main():
    draw_start()
    draw_stop()
    draw_quit()
    draw_manual()
    draw_setup()
    draw_about()
    draw_statusbar()
    draw_toolbar()
    draw_users()
    draw_logo_icon()
    draw_splash("lumeroc_en.png", chinese=False)
    draw_splash("lumeroc_cn.png", chinese=True)


if __name__ == "__main__":
    main()
