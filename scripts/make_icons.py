#!/usr/bin/env python3
"""Draws the program's icons: a red rounded rectangle with a white play triangle.

Writes desktop/icons/{32x32.png,128x128.png,128x128@2x.png,icon.icns,icon.ico}. The output is
byte-for-byte reproducible; --check compares the files on disk with a fresh drawing instead.
Standard library only: PNG is written with zlib and struct.
"""
import argparse
import math
import struct
import sys
import zlib
from pathlib import Path

# The picture on a 32-unit grid (pixel edges at whole numbers). The rectangle's edges lie on pixel
# centres, so its outermost pixels are half covered: it touches columns 2-29 and rows 5-26.
RECT = (2.5, 5.5, 29.5, 26.5)
RADIUS = 4.0
TRIANGLE = ((12.5, 10.5), (12.5, 21.5), (21.5, 16.0))  # pointing right
RED = (255, 0, 0)
WHITE = (255, 255, 255)
SAMPLES = 16  # per axis, for pixels that an edge crosses at 32 pixels; fewer for larger sizes

ICO_SIZES = (32, 16, 24, 48, 64, 256)
# PNG-holding icns element types and their pixel sizes.
ICNS_TYPES = (
    (b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512),
    (b"ic11", 32), (b"ic12", 64), (b"ic13", 256), (b"ic14", 512),
)


def rect_distance(x, y, scale):
    """Signed distance from (x, y) to the rounded rectangle's outline, negative inside."""
    x0, y0, x1, y1 = (v * scale for v in RECT)
    r = RADIUS * scale
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(x - cx) - ((x1 - x0) / 2 - r)
    qy = abs(y - cy) - ((y1 - y0) / 2 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def triangle_edges(scale):
    pts = [(x * scale, y * scale) for x, y in TRIANGLE]
    # Orientation-independent: make every normal point outwards.
    area = sum(pts[i][0] * pts[(i + 1) % 3][1] - pts[(i + 1) % 3][0] * pts[i][1] for i in range(3))
    edges = []
    for i in range(3):
        (ax, ay), (bx, by) = pts[i], pts[(i + 1) % 3]
        nx, ny = (by - ay), -(bx - ax)
        if area < 0:
            nx, ny = -nx, -ny
        length = math.hypot(nx, ny)
        edges.append((nx / length, ny / length, ax, ay))
    return edges


def triangle_distance(x, y, edges):
    """The largest signed distance to the triangle's edge lines: exact inside, a lower bound outside."""
    return max(nx * (x - ax) + ny * (y - ay) for nx, ny, ax, ay in edges)


def draw(size):
    """RGBA rows of the picture at `size` pixels square."""
    scale = size / 32
    edges = triangle_edges(scale)
    samples = max(4, round(SAMPLES / max(scale, 1)))
    margin = 0.75  # more than half a pixel's diagonal: the whole pixel is on one side
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            cx, cy = px + 0.5, py + 0.5
            dr = rect_distance(cx, cy, scale)
            dt = triangle_distance(cx, cy, edges)
            if dr > margin:
                row += bytes(4)
                continue
            if dr < -margin and abs(dt) > margin:
                row += bytes((*(WHITE if dt < 0 else RED), 255))
                continue
            covered = white = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    if rect_distance(x, y, scale) <= 0:
                        covered += 1
                        if triangle_distance(x, y, edges) <= 0:
                            white += 1
            if covered == 0:
                row += bytes(4)
                continue
            # Straight (not premultiplied) colour: red mixed with white, alpha from the coverage.
            mix = tuple(round((r * (covered - white) + w * white) / covered) for r, w in zip(RED, WHITE))
            row += bytes((*mix, round(255 * covered / samples ** 2)))
        rows.append(bytes(row))
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        dim = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return header + entries + data


def icns(elements):
    body = b"".join(kind + struct.pack(">I", 8 + len(image)) + image for kind, image in elements)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def build():
    cache = {}

    def image(size):
        if size not in cache:
            cache[size] = png(draw(size))
        return cache[size]

    return {
        "32x32.png": image(32),
        "128x128.png": image(128),
        "128x128@2x.png": image(256),
        "icon.ico": ico([(s, image(s)) for s in ICO_SIZES]),
        "icon.icns": icns([(kind, image(s)) for kind, s in ICNS_TYPES]),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("folder", nargs="?", default=Path(__file__).resolve().parent.parent / "desktop" / "icons",
                        type=Path)
    args = parser.parse_args()
    stale = []
    for name, data in build().items():
        path = args.folder / name
        if args.check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(name)
        else:
            args.folder.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    if stale:
        print("icons differ from the drawing: " + ", ".join(stale) + " (run scripts/make_icons.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
