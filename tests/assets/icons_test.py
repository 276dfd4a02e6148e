#!/usr/bin/env python3
"""Reads the committed icons with its own decoder and checks what the program and its package rely on:
sizes, order, 32-bit PNG images, and the picture (transparent corners, red rectangle, white triangle)."""
import struct
import sys
import zlib
from pathlib import Path

failures = []


def check(name, ok):
    if not ok:
        failures.append(name)


def decode_png(data):
    """Width, height and RGBA rows of an 8-bit RGBA, non-interlaced PNG; raises on anything else."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG image"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        assert struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0] == zlib.crc32(kind + body), "bad CRC"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
        if kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    assert (depth, colour, interlace) == (8, 6, 0), f"not 8-bit RGBA: {header}"
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def check_picture(name, data, size):
    width, height, rows = decode_png(data)
    check(f"{name}: {size}x{size}", (width, height) == (size, size))
    if (width, height) != (size, size):
        return
    s = size / 32

    def px(x, y):
        return tuple(rows[y][4 * x:4 * x + 4])

    for x, y in ((0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)):
        check(f"{name}: corner {x},{y} transparent", px(x, y)[3] == 0)
    check(f"{name}: opaque red beside the triangle", px(int(6 * s), int(16 * s)) == (255, 0, 0, 255))
    check(f"{name}: opaque white in the triangle", px(int(15 * s), int(16 * s)) == (255, 255, 255, 255))
    # Nothing outside the rectangle's bounds (columns 2-29, rows 5-26 at 32 pixels).
    for y in range(size):
        for x in range(size):
            inside = 2 * s <= x + 0.5 <= 30 * s and 5 * s <= y + 0.5 <= 27 * s
            if not inside and px(x, y)[3] != 0:
                check(f"{name}: pixel {x},{y} outside the rectangle is transparent", False)
                return


def main():
    folder = Path(sys.argv[1])
    for file, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        check_picture(file, (folder / file).read_bytes(), size)

    ico = (folder / "icon.ico").read_bytes()
    reserved, kind, count = struct.unpack("<HHH", ico[:6])
    check("icon.ico: header", (reserved, kind) == (0, 1))
    sizes = []
    for i in range(count):
        w, h, colours, _, planes, bits, length, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
        size = w or 256
        sizes.append(size)
        check(f"icon.ico #{i}: square, 32-bit", w == h and bits == 32 and planes == 1 and colours == 0)
        check_picture(f"icon.ico #{i}", ico[offset:offset + length], size)
    check(f"icon.ico: sizes {sizes}", sizes == [32, 16, 24, 48, 64, 256])
    first = decode_png(ico[struct.unpack("<I", ico[18:22])[0]:])[2]
    check("icon.ico: first image equals 32x32.png", first == decode_png((folder / "32x32.png").read_bytes())[2])

    icns = (folder / "icon.icns").read_bytes()
    check("icon.icns: header", icns[:4] == b"icns" and struct.unpack(">I", icns[4:8])[0] == len(icns))
    expected = {b"icp4": 16, b"icp5": 32, b"icp6": 64, b"ic07": 128, b"ic08": 256, b"ic09": 512,
                b"ic11": 32, b"ic12": 64, b"ic13": 256, b"ic14": 512}
    pos, seen = 8, []
    while pos < len(icns):
        kind, length = struct.unpack(">4sI", icns[pos:pos + 8])
        seen.append(kind)
        if kind in expected:
            check_picture(f"icon.icns {kind.decode()}", icns[pos + 8:pos + length], expected[kind])
        pos += length
    check("icon.icns: elements", sorted(seen) == sorted(expected) and pos == len(icns))

    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
