#!/usr/bin/env python3
"""Draws Tessaron's mark and writes the application icons.

The mark is a terminal prompt, a green ">" and "_", on a dark rounded square.
It is drawn from distance functions at every size (no scaling of a bitmap),
so small sizes stay sharp. Output is deterministic: running the script again
gives the same bytes.

Writes into apps/desktop/icons (or the folder given as the first argument):
  32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.png (512 px),
  icon.ico (16, 32, 48 px as 32-bit BMP images and 256 px as PNG, in that
  order: the first image is the 16 x 16 window icon) and icon.icns.
Only the Python standard library is used.
"""

import math
import os
import struct
import sys
import zlib

BACKGROUND = (0x0D, 0x11, 0x0E)
BORDER = (0x24, 0x5E, 0x1E)
ACCENT = (0x35, 0xB7, 0x29)


def seg_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def rounded_rect_distance(px, py, lo, hi, radius):
    cx = cy = (lo + hi) / 2
    half = (hi - lo) / 2 - radius
    qx, qy = abs(px - cx) - half, abs(py - cy) - half
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


# The prompt: a chevron and an underscore, in units of the icon's side.
STROKE = 0.085
STROKES = [
    (0.25, 0.30, 0.47, 0.50),
    (0.47, 0.50, 0.25, 0.70),
    (0.55, 0.70, 0.77, 0.70),
]


def coverage(distance, pixel):
    """Fraction of a pixel inside a shape whose edge is `distance` away."""
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def draw(size):
    """RGBA rows, top to bottom."""
    pixel = 1.0 / size
    # Small icons get a slightly heavier stroke so the mark survives.
    stroke = STROKE * (1.25 if size <= 16 else 1.0)
    border = max(pixel, 0.025)
    rows = []
    for y in range(size):
        row = bytearray()
        py = (y + 0.5) * pixel
        for x in range(size):
            px = (x + 0.5) * pixel
            d_box = rounded_rect_distance(px, py, 0.03, 0.97, 0.2)
            a_box = coverage(d_box, pixel)
            if a_box <= 0.0:
                row += b"\0\0\0\0"
                continue
            a_border = coverage(d_box + border, pixel)  # inner part, without the rim
            colour = [BORDER[i] + (BACKGROUND[i] - BORDER[i]) * a_border for i in range(3)]
            d_mark = min(seg_distance(px, py, *s) for s in STROKES) - stroke / 2
            a_mark = coverage(d_mark, pixel)
            colour = [colour[i] + (ACCENT[i] - colour[i]) * a_mark for i in range(3)]
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(255 * a_box))])
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_dib(rows, size):
    """A 32-bit icon image: BITMAPINFOHEADER, BGRA rows bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            red, green, blue, alpha = r[i:i + 4]
            pixels += bytes((blue, green, red, alpha))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # all visible: alpha decides
    return header + bytes(pixels) + mask


def ico(images):
    """images: list of (size, data) in directory order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def icns(entries):
    """entries: list of (four-character type, PNG data)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "apps", "desktop", "icons")
    os.makedirs(out_dir, exist_ok=True)
    drawn = {size: draw(size) for size in (16, 32, 48, 128, 256, 512)}
    pngs = {size: png(rows, size) for size, rows in drawn.items()}

    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.png": pngs[512],
        "icon.ico": ico([(16, bmp_dib(drawn[16], 16)), (32, bmp_dib(drawn[32], 32)),
                         (48, bmp_dib(drawn[48], 48)), (256, pngs[256])]),
        "icon.icns": icns([(b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512])]),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
