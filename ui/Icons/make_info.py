#!/usr/bin/python3
# Makes the program's icon Korvane.info from Korvane.png: a classic tool icon (magic 0xE310) whose picture is the
# PNG mapped to the nearest of the four Workbench colours (grey, black, white, blue) as two bit planes, selected
# by complement, placed by the Workbench. Run by hand after changing the PNG:
#   /usr/bin/python3 ui/Icons/make_info.py ui/Icons/Korvane.png ui/Icons/Korvane.info
# (Debian 12's python3-pil 9.4.0.)
import struct
import sys

from PIL import Image

PALETTE = [(0xAA, 0xAA, 0xAA), (0x00, 0x00, 0x00), (0xFF, 0xFF, 0xFF), (0x66, 0x88, 0xBB)]
WBTOOL = 3
NO_POSITION = 0x80000000


def nearest(c):
    return min(range(len(PALETTE)), key=lambda i: sum((a - b) ** 2 for a, b in zip(c, PALETTE[i])))


def planes(im):
    w, h = im.size
    words = (w + 15) // 16
    out = b''
    for plane in range(2):
        for y in range(h):
            row = [0] * words
            for x in range(w):
                if nearest(im.getpixel((x, y))) >> plane & 1:
                    row[x // 16] |= 0x8000 >> (x % 16)
            out += struct.pack('>%dH' % words, *row)
    return out


def info(im):
    w, h = im.size
    gadget = struct.pack('>IhhhhHHHIIIiIHI', 0, 0, 0, w, h, 0x0004, 0x0003, 0x0001, 1, 0, 0, 0, 0, 0, 1)
    disk = struct.pack('>HH', 0xE310, 1) + gadget + struct.pack('>BBIIIIIII', WBTOOL, 0, 0, 0, NO_POSITION,
                                                                NO_POSITION, 0, 0, 16384)
    assert len(disk) == 78
    image = struct.pack('>hhhhhIBBI', 0, 0, w, h, 2, 1, 3, 0, 0)
    return disk + image + planes(im)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    im = Image.open(src).convert('RGB')
    with open(dst, 'wb') as f:
        f.write(info(im))


if __name__ == '__main__':
    main()
