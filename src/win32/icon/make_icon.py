#!/usr/bin/env python3
"""Draws Kestrow's icon, a compass rose with a red north point, and writes it
as a Windows .ico with one 32-bit image per size (16, 32 and 48 pixels).

The drawing is made of shapes in unit coordinates (centre 0,0, radius 1,
north up), each pixel sampled on a grid for smooth edges, so every size is
drawn from the same source rather than scaled from one bitmap. The output
depends on nothing but this file: the same bytes on every build.

Usage: make_icon.py <out.ico>"""
import math
import struct
import sys

SIZES = (16, 32, 48)
SUBSAMPLES = 8  # per pixel and axis

# (red, green, blue) of the drawing; navy as the help's headings.
NAVY = (0x1F, 0x3F, 0x6F)
SKY = (0x6F, 0x9F, 0xD8)
DIAL = (0xF4, 0xF7, 0xFC)
RED = (0xD0, 0x20, 0x20)
DARK_RED = (0x90, 0x10, 0x10)


def Point(angleDeg, radius):
    """A point at a compass bearing (0 = north, clockwise), y pointing down."""
    a = math.radians(angleDeg)
    return (radius * math.sin(a), -radius * math.cos(a))


def InPolygon(x, y, polygon):
    inside = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def RosePoint(bearing, length, halfWidth):
    """The two halves of one point of the rose (left and right of its axis),
    each a triangle from the centre's side to the tip: shading one half
    darker gives the rose its relief."""
    tip = Point(bearing, length)
    left = Point(bearing - 90, halfWidth)
    right = Point(bearing + 90, halfWidth)
    return [(0.0, 0.0), left, tip], [(0.0, 0.0), tip, right]


def Shapes(size):
    """(test(x, y), colour) from the back to the front, for an icon of `size` pixels."""
    # At 16 pixels a thin ring vanishes: keep it at least 1.3 pixels wide.
    ring = max(0.12, 2 * 1.3 / size)
    outer = 0.97
    shapes = [
        (lambda x, y: x * x + y * y <= outer * outer, NAVY),
        (lambda x, y: x * x + y * y <= (outer - ring) ** 2, DIAL),
    ]
    # The diagonal points, short and light, behind the four main ones.
    for bearing in (45, 135, 225, 315):
        light, dark = RosePoint(bearing, 0.62, 0.16)
        shapes.append((lambda x, y, p=light: InPolygon(x, y, p), SKY))
        shapes.append((lambda x, y, p=dark: InPolygon(x, y, p), NAVY))
    for bearing in (0, 90, 180, 270):
        light, dark = RosePoint(bearing, outer - ring / 2, 0.27)
        lightColour, darkColour = (RED, DARK_RED) if bearing == 0 else (SKY, NAVY)
        shapes.append((lambda x, y, p=light: InPolygon(x, y, p), lightColour))
        shapes.append((lambda x, y, p=dark: InPolygon(x, y, p), darkColour))
    hub = max(0.08, 1.0 / size)
    shapes.append((lambda x, y: x * x + y * y <= hub * hub, DIAL))
    return shapes


def Render(size):
    """Rows of (r, g, b, a) from the top, straight (not premultiplied) alpha."""
    shapes = Shapes(size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            red = green = blue = covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    # The sample's place in unit coordinates.
                    x = ((px + (sx + 0.5) / SUBSAMPLES) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / SUBSAMPLES) / size) * 2 - 1
                    colour = None
                    for test, shapeColour in shapes:
                        if test(x, y):
                            colour = shapeColour
                    if colour:
                        red += colour[0]
                        green += colour[1]
                        blue += colour[2]
                        covered += 1
            if covered:
                row.append((red // covered, green // covered, blue // covered,
                            covered * 255 // (SUBSAMPLES * SUBSAMPLES)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def IconImage(size):
    """One image of the .ico: BITMAPINFOHEADER (height doubled, for the
    colour and the mask), BGRA rows bottom-up, then the 1-bit AND mask that
    systems without alpha use (1 = transparent)."""
    rows = Render(size)
    maskStride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4 + maskStride * size, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        maskRow = bytearray(maskStride)
        for x, (r, g, b, a) in enumerate(row):
            colour += bytes((b, g, r, a))
            if a < 128:
                maskRow[x // 8] |= 0x80 >> (x % 8)
        mask += maskRow
    return header + bytes(colour) + bytes(mask)


def IconFile(sizes):
    """ICONDIR, one ICONDIRENTRY per image, then the images."""
    images = [IconImage(size) for size in sizes]
    offset = 6 + 16 * len(images)
    data = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(sizes, images):
        data += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return data + b"".join(images)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "wb") as out:
        out.write(IconFile(SIZES))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
