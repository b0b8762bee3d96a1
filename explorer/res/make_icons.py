#!/usr/bin/env python3
# Draws the properties sheet's icons: a device with radio waves (208) and a padlock (209).
import math, struct

def shape_device(u, v):
    # Screen of a device and the waves above its top right corner.
    if 0.18 < u < 0.62 and 0.30 < v < 0.90:
        if 0.23 < u < 0.57 and 0.36 < v < 0.80:
            return 2  # screen
        return 1      # case
    d = math.hypot(u - 0.62, v - 0.30)
    if u > 0.62 and v < 0.30 and any(abs(d - r) < 0.035 for r in (0.12, 0.22, 0.32)):
        return 3      # waves
    return 0

def shape_lock(u, v):
    if 0.2 < u < 0.8 and 0.45 < v < 0.9:
        if abs(u - 0.5) < 0.06 and 0.58 < v < 0.76:
            return 2  # key hole
        return 3      # body
    d = math.hypot(u - 0.5, v - 0.45)
    if v < 0.45 and 0.2 < d < 0.3:
        return 1      # shackle
    return 0

# BGRA per colour index; 0 is transparent.
COLOURS = [(0, 0, 0, 0), (0x50, 0x50, 0x50, 0xFF), (0xE0, 0xB0, 0x60, 0xFF), (0x20, 0x80, 0xD0, 0xFF)]

def pixels(shape, n):
    return [[shape((x + 0.5) / n, (y + 0.5) / n) for x in range(n)] for y in range(n)]

def dib(shape, n, bits):
    grid = pixels(shape, n)
    rows = b''
    for y in reversed(range(n)):
        line = grid[y]
        if bits == 32:
            row = b''.join(struct.pack('<BBBB', *COLOURS[c]) for c in line)
        elif bits == 8:
            row = bytes(line)
        else:
            row = bytes((line[i] << 4) | (line[i + 1] if i + 1 < n else 0) for i in range(0, n, 2))
        rows += row + b'\0' * ((-len(row)) % 4)
    stride = ((n + 31) // 32) * 4
    mask = b''
    for y in reversed(range(n)):
        bitsrow = 0
        for x in range(n):
            bitsrow = (bitsrow << 1) | (1 if grid[y][x] == 0 else 0)
        mask += bitsrow.to_bytes((n + 7) // 8, 'big').ljust(stride, b'\0')
    palette = b''
    if bits < 32:
        entries = 1 << bits
        palette = b''.join(struct.pack('<BBBB', c[0], c[1], c[2], 0) for c in COLOURS)
        palette += b'\0' * 4 * (entries - len(COLOURS))
    header = struct.pack('<IiiHHIIiiII', 40, n, n * 2, 1, bits, 0, len(rows) + len(mask), 0, 0,
                         (1 << bits) if bits < 32 else 0, 0)
    return header + palette + rows + mask

def icon_file(images):
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for n, bits, data in images:
        colours = (1 << bits) if bits < 8 else 0
        out += struct.pack('<BBBBHHII', n % 256, n % 256, colours, 0, 1, bits, len(data), offset + len(body))
        body += data
    return out + body

if __name__ == '__main__':
    with open('Device.ico', 'wb') as f:
        f.write(icon_file([(128, 32, dib(shape_device, 128, 32))]))
    with open('DevicePin.ico', 'wb') as f:
        f.write(icon_file([(n, b, dib(shape_lock, n, b)) for n in (48, 32, 16) for b in (4, 8, 32)]))
