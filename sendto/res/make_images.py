#!/usr/bin/env python3
# Draws Mistrel's icons and its busy cursor: a paper sheet with an arrow, and a turning dot.
import math, struct

def dib(size, pixel):
    rows = b''.join(b''.join(struct.pack('<BBBB', *pixel(x, size - 1 - y)) for x in range(size)) for y in range(size))
    stride = ((size + 31) // 32) * 4
    mask = b'\0' * stride * size  # alpha carries the shape
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
    return header + rows + mask

def icon_file(images, kind=1, hotspot=(0, 0)):
    out = struct.pack('<HHH', 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b''
    for size, data in images:
        planes, bits = (hotspot if kind == 2 else (1, 32))
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, planes, bits, len(data), offset + len(body))
        body += data
    return out + body

def sheet(x, y, n):
    u, v = x / n, y / n
    if 0.22 < u < 0.78 and 0.12 < v < 0.88:
        if abs(v - 0.5) < 0.06 and 0.32 < u < 0.6 or (0.6 <= u < 0.7 and abs(v - 0.5) < 0.7 - u):
            return (0xC0, 0x60, 0x10, 0xFF)  # arrow, BGRA
        return (0xF8, 0xF8, 0xF8, 0xFF)
    if 0.2 < u < 0.8 and 0.1 < v < 0.9:
        return (0x70, 0x70, 0x70, 0xFF)
    return (0, 0, 0, 0)

def fail(x, y, n):
    u, v = x / n - 0.5, y / n - 0.5
    if u * u + v * v < 0.2:
        return (0xFF, 0xFF, 0xFF, 0xFF) if abs(abs(u) - abs(v)) < 0.06 and abs(u) < 0.25 else (0x20, 0x20, 0xD0, 0xFF)
    return (0, 0, 0, 0)

def spinner(step):
    def pixel(x, y):
        a = 2 * math.pi * step / 8
        cx, cy = 16 + 9 * math.cos(a), 16 + 9 * math.sin(a)
        if (x - cx) ** 2 + (y - cy) ** 2 < 12:
            return (0xE0, 0x90, 0x20, 0xFF)
        return (0x80, 0x80, 0x80, 0xFF) if abs(math.hypot(x - 16, y - 16) - 9) < 1 else (0, 0, 0, 0)
    return pixel

def chunk(tag, data):
    return tag + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'')

open('Mistrel.ico', 'wb').write(icon_file([(128, dib(128, lambda x, y: sheet(x, y, 128))),
                                           (48, dib(48, lambda x, y: sheet(x, y, 48)))]))
open('Failed.ico', 'wb').write(icon_file([(36, dib(36, lambda x, y: fail(x, y, 36)))]))
frames = [icon_file([(32, dib(32, spinner(i)))], kind=2, hotspot=(16, 16)) for i in range(8)]
anih = struct.pack('<IIIIIIIII', 36, len(frames), len(frames), 0, 0, 0, 0, 6, 1)
body = b'ACON' + chunk(b'anih', anih) + chunk(b'LIST', b'fram' + b''.join(chunk(b'icon', f) for f in frames))
open('Busy.ani', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
