#!/usr/bin/env python3
"""Draws the application's named pictures as flat shapes at their sizes.

Reads pictures.txt (name, width, height in points) and writes pictures/<name>.png. The shapes
are placeholders with a stable look per name: backgrounds are light panels, buttons rounded
boxes (darker when pressed or selected), arrows triangles, heads and icons discs, lines thin
bars. Pure Python (zlib), so it runs wherever the build runs:  python3 resources/generate.py
"""
import hashlib
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(path, w, h, pixels):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        raw += pixels[y * w * 4:(y + 1) * w * 4]

    def chunk(tag, data):
        c = struct.pack(">I", len(data)) + tag + data
        return c + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def colour(name):
    d = hashlib.md5(name.encode()).digest()
    hue = d[0] / 255.0
    # A muted palette: hue from the name, fixed saturation and value.
    i = int(hue * 6) % 6
    f = hue * 6 - int(hue * 6)
    v, s = 0.78, 0.45
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i]
    return int(r * 255), int(g * 255), int(b * 255)


# Full-screen backdrops of modal panels: a translucent veil over what lies behind.
VEILS = ("KVAlert_backgroud",)


def kind(name):
    n = name.lower()
    if name in VEILS:
        return "veil"
    if any(k in n for k in ("arrow",)):
        return "arrow"
    if "measure_board" in n:
        return "dial"
    if "pointer" in n:
        return "line"
    if any(k in n for k in ("line", "side", "seporate", "separator")) :
        return "line"
    if any(k in n for k in ("head", "avatar", "icon", "dot", "photo_bg", "choose")):
        return "disc"
    if any(k in n for k in ("bg", "background", "backgroud", "back_img", "backimg", "layer", "title", "box", "bar")):
        return "panel"
    return "button"


def pressed(name):
    n = name.lower()
    return any(n.endswith(s) for s in ("_hover", "_h", "_press", "_pressed", "_select", "_selected", "_on", "_down"))


def disabled(name):
    return name.lower().endswith(("_disable", "_disabled"))


def dial_mark(x, y, w, h):
    """The scale of a level meter whose needle turns about a point below the board's middle."""
    cx, cy = w / 2, h * 1.44
    dx, dy = x + 0.5 - cx, y + 0.5 - cy
    dist = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(dx, -dy))
    if abs(angle) > 43:
        return False
    radius = h * 1.2
    if abs(dist - radius) < 1.2:
        return True
    # Ticks every tenth of the sweep from -42 to +42 degrees.
    step = 84 / 8
    near = abs(((angle + 42) / step) - round((angle + 42) / step)) * step
    return radius - 10 < dist < radius and near < 0.6


def draw(name, w, h):
    r, g, b = colour(name)
    if pressed(name):
        r, g, b = int(r * 0.7), int(g * 0.7), int(b * 0.7)
    if disabled(name):
        grey = int((r + g + b) / 3)
        r, g, b = [int(grey + (255 - grey) * 0.5)] * 3
    k = kind(name)
    px = bytearray(w * h * 4)
    rad = min(w, h) * (0.2 if k == "button" else 0.08)
    if k == "dial":
        r, g, b = 236, 232, 220

    def inside(x, y):
        cx, cy = x + 0.5, y + 0.5
        if k == "disc":
            rx, ry = w / 2, h / 2
            return ((cx - rx) / rx) ** 2 + ((cy - ry) / ry) ** 2 <= 1
        if k == "arrow":
            # A triangle pointing right (down when taller than wide).
            if h > w:
                return cy >= h * 0.2 and abs(cx - w / 2) <= (h - cy) * w / (h * 1.6)
            return cx >= w * 0.2 and abs(cy - h / 2) <= (w - cx) * h / (w * 1.6)
        if k == "line":
            return True
        qx = min(cx, w - cx)
        qy = min(cy, h - cy)
        if qx < rad and qy < rad:
            return (rad - qx) ** 2 + (rad - qy) ** 2 <= rad * rad
        return True

    if k == "veil":
        return bytearray(bytes((0, 0, 0, 150)) * (w * h))
    for y in range(h):
        for x in range(w):
            if not inside(x, y):
                continue
            if k == "dial" and dial_mark(x, y, w, h):
                i = (y * w + x) * 4
                px[i:i + 4] = bytes((60, 60, 60, 255))
                continue
            edge = k in ("panel", "button", "dial") and (x == 0 or y == 0 or x == w - 1 or y == h - 1)
            f = 0.75 if edge else 1.0
            i = (y * w + x) * 4
            px[i:i + 4] = bytes((int(r * f), int(g * f), int(b * f), 255))
    return px


def main():
    out = os.path.join(HERE, "pictures")
    os.makedirs(out, exist_ok=True)
    count = 0
    with open(os.path.join(HERE, "pictures.txt")) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, w, h = line.split()
            w = max(1, int(math.ceil(float(w))))
            h = max(1, int(math.ceil(float(h))))
            png(os.path.join(out, name + ".png"), w, h, draw(name, w, h))
            count += 1
    print("generate.py: %d pictures in %s" % (count, out), file=sys.stderr)


if __name__ == "__main__":
    main()
