#!/usr/bin/env python3
# Draws Halcyx's status icons: two linked rings, blue when available, green when connected,
# grey when unavailable; the wizard icon is the blue one, larger.
import struct

def dib(size, pixel):
    rows = b''.join(b''.join(struct.pack('<BBBB', *pixel(x, size - 1 - y, size)) for x in range(size)) for y in range(size))
    stride = ((size + 31) // 32) * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(rows) + stride * size, 0, 0, 0, 0)
    return header + rows + b'\0' * stride * size

def icon_file(sizes, pixel):
    images = [(s, dib(s, pixel)) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, data in images:
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body

def rings(colour):
    def pixel(x, y, n):
        u, v = x / n, y / n
        for cx in (0.36, 0.64):
            d = ((u - cx) ** 2 + (v - 0.5) ** 2) ** 0.5
            if 0.17 < d < 0.27:
                return colour + (0xFF,)
        return (0, 0, 0, 0)
    return pixel

for name, colour in (('Available', (0xD0, 0x70, 0x10)), ('Connected', (0x30, 0xA0, 0x20)),
                     ('Unavailable', (0x80, 0x80, 0x80))):
    open(name + '.ico', 'wb').write(icon_file([16, 32], rings(colour)))
open('Wizard.ico', 'wb').write(icon_file([48, 32], rings((0xD0, 0x70, 0x10))))
