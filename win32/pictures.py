#!/usr/bin/env python3
"""Makes the Windows forms of the project's pictures from its PNG files:
the banner as a 24-bit BMP (the static control of the main window shows a
bitmap) and the icon as an ICO holding each PNG size as it is.

    pictures.py BANNER.png OUT.bmp OUT.ico ICON.png...

Only the Python standard library: the PNGs are 8-bit RGB or RGBA and not
interlaced, which is all the decoder below reads.
"""
import struct
import sys
import zlib


def png_chunks(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def png_size(data):
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            return struct.unpack(">II", body[:8])
    raise ValueError("PNG without a header")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png_rows(data):
    """The rows of an 8-bit RGB or RGBA PNG as RGB byte strings, top first."""
    idat = b""
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("only 8-bit RGB or RGBA, not interlaced")
        elif kind == b"IDAT":
            idat += body
    pixel = 3 if colour == 2 else 4
    stride = width * pixel
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = row[x - pixel] if x >= pixel else 0
            up = previous[x]
            upper_left = previous[x - pixel] if x >= pixel else 0
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, upper_left))[kind]
            row[x] = (row[x] + predictor) & 0xFF
        rows.append(bytes(row) if pixel == 3 else bytes(b for i, b in enumerate(row) if i % 4 != 3))
        previous = row
    return width, rows


def write_bmp(path, width, rows):
    """A bottom-up 24-bit BMP: blue, green, red, rows padded to 4 bytes."""
    padding = (-width * 3) % 4
    pixels = b"".join(
        bytes(b for x in range(width) for b in row[x * 3:x * 3 + 3][::-1]) + b"\0" * padding
        for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, width, len(rows), 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(struct.pack("<2sIHHI", b"BM", 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        out.write(header + pixels)


def write_ico(path, pngs):
    """An icon directory whose images are the PNG files themselves."""
    entries, images = b"", b""
    offset = 6 + 16 * len(pngs)
    for data in pngs:
        width, height = png_size(data)
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data),
                               offset + len(images))
        images += data
    with open(path, "wb") as out:
        out.write(struct.pack("<HHH", 0, 1, len(pngs)) + entries + images)


def main(banner, bmp, ico, *icons):
    with open(banner, "rb") as f:
        write_bmp(bmp, *png_rows(f.read()))
    pngs = []
    for name in icons:
        with open(name, "rb") as f:
            pngs.append(f.read())
    write_ico(ico, sorted(pngs, key=png_size))


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
