#!/usr/bin/env python3
"""Build step: extracts the 32x32 entry of an .ico file (32-bit DIB or PNG)
as RGBA rows, top-down, and writes a C++ source defining WINDOW_ICON_RGBA."""
import struct
import sys
import zlib


def dib_rgba(blob, size):
    header_size, width, height2, _planes, bits = struct.unpack_from('<IiiHH', blob)
    if width != size or abs(height2) != 2 * size or bits != 32:
        raise SystemExit('icon: only 32-bit DIB entries are supported')
    pixels = blob[header_size:header_size + size * size * 4]
    rows = [pixels[r * size * 4:(r + 1) * size * 4] for r in range(size)]
    out = bytearray()
    for row in reversed(rows):  # DIB rows are bottom-up
        for i in range(0, len(row), 4):
            b, g, r, a = row[i:i + 4]
            out += bytes((r, g, b, a))
    return bytes(out)


def png_rgba(blob, size):
    pos = 8
    idat = b''
    while pos < len(blob):
        length, kind = struct.unpack_from('>I4s', blob, pos)
        data = blob[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _c, _f, interlace = struct.unpack('>IIBBBBB', data)
            if (width, height, depth, colour, interlace) != (size, size, 8, 6, 0):
                raise SystemExit('icon: PNG entry must be 8-bit RGBA, not interlaced')
        elif kind == b'IDAT':
            idat += data
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = size * 4
    out = bytearray()
    previous = bytearray(stride)
    for y in range(size):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            upleft = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                line[i] = (line[i] + pred) & 255
        out += line
        previous = line
    return bytes(out)


def main():
    source, target = sys.argv[1], sys.argv[2]
    size = 32
    blob = open(source, 'rb').read()
    _reserved, kind, count = struct.unpack_from('<HHH', blob)
    if kind != 1:
        raise SystemExit('icon: not an .ico file')
    for index in range(count):
        width, height, _colours, _r, _planes, _bits, length, offset = struct.unpack_from('<BBBBHHII', blob, 6 + 16 * index)
        if (width or 256) == size and (height or 256) == size:
            entry = blob[offset:offset + length]
            rgba = png_rgba(entry, size) if entry.startswith(b'\x89PNG') else dib_rgba(entry, size)
            break
    else:
        raise SystemExit('icon: no 32x32 entry')
    lines = ['// Generated at build time from config/icons/icon.ico; do not edit.',
             '#include "shell/window_icon.hpp"', '', 'namespace tolvane {', '',
             f'const std::array<std::uint8_t, {len(rgba)}> WINDOW_ICON_RGBA = {{']
    for i in range(0, len(rgba), 16):
        lines.append('    ' + ', '.join(str(b) for b in rgba[i:i + 16]) + ',')
    lines += ['};', '', '} // namespace tolvane', '']
    open(target, 'w').write('\n'.join(lines))


main()
