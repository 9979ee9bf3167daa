#!/usr/bin/python3
"""Draws the home and processing pages' pictures: the loading sprite sheet and the backdrop (compiled in),
the two GIF backgrounds, the border tile sheet and the home page's background picture (files).

Run from the repository root: /usr/bin/python3 scripts/make_shell_images.py
"""
import math
import struct
import zlib
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent


def write_png(path, rgba):
    height, width, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[y].astype(np.uint8).tobytes() for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {(i,): i for i in range(clear)}, min_code_size + 1, end + 1

    table, size, free = reset()
    emit(clear, size)
    current = ()
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current], size)
        table[candidate] = free
        free += 1
        # The decoder learns each entry one code later, so widen only once the new code is usable.
        if free > (1 << size) and size < 12:
            size += 1
        if free >= 4095:
            emit(clear, size)
            table, size, free = reset()
        current = (index,)
    if current:
        emit(table[current], size)
    emit(end, size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def write_gif(path, frames, palette, delay_centiseconds):
    height, width = frames[0].shape
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0xF0 | 3, 0, 0)  # 16-colour global table
    for colour in palette:
        data += bytes(colour)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        data += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x04, delay_centiseconds, 0, 0)
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        data += b"\x04"
        encoded = lzw_encode(frame.flatten().tolist(), 4)
        for start in range(0, len(encoded), 255):
            block = encoded[start:start + 255]
            data += bytes([len(block)]) + block
        data += b"\x00"
    data += b"\x3B"
    path.write_bytes(bytes(data))


def gradient_palette(stops):
    palette = []
    for i in range(16):
        t = i / 15 * (len(stops) - 1)
        a, b = int(t), min(int(t) + 1, len(stops) - 1)
        f = t - a
        palette.append(tuple(int(stops[a][c] + (stops[b][c] - stops[a][c]) * f) for c in range(3)))
    return palette


def field_frames(width, height, count, lava):
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    frames = []
    for n in range(count):
        phase = 2 * math.pi * n / count
        if lava:
            v = (np.sin(x / 23 + phase) + np.sin(y / 17 - phase) + np.sin((x + y) / 31 + 2 * phase)
                 + np.sin(np.hypot(x - width / 2, y - height / 2) / 13 - phase))
        else:
            v = np.sin(x / 40 + y / 90 + phase) * 1.5 + np.sin(x / 11 - phase * 2 + y / 7) * 0.5 + (y / height) * 2
        v = (v - v.min()) / (v.max() - v.min() + 1e-6)
        frames.append(np.clip((v * 15.99).astype(np.uint8), 0, 15))
    return frames


def loading_sheet():
    columns, rows, cell_w, cell_h, count = 9, 6, 400, 172, 51
    sheet = np.zeros((rows * cell_h, columns * cell_w, 4), np.uint8)
    y, x = np.mgrid[0:cell_h, 0:cell_w].astype(np.float32)
    for frame in range(count):
        cell = np.zeros((cell_h, cell_w, 4), np.float32)
        for dot in range(8):
            angle = 2 * math.pi * (dot / 8) + 2 * math.pi * frame / count
            cx = cell_w / 2 + math.cos(angle) * 60
            cy = cell_h / 2 + math.sin(angle) * 60
            brightness = 0.25 + 0.75 * ((dot + frame * 8 / count) % 8) / 8
            d = np.hypot(x - cx, y - cy)
            alpha = np.clip(1.0 - (d - 9) / 2, 0, 1) * brightness
            cell[..., 0] = np.maximum(cell[..., 0], alpha * 0)
            cell[..., 1] = np.maximum(cell[..., 1], alpha * 212)
            cell[..., 2] = np.maximum(cell[..., 2], alpha * 170)
            cell[..., 3] = np.maximum(cell[..., 3], alpha * 255)
        r, c = divmod(frame, columns)
        sheet[r * cell_h:(r + 1) * cell_h, c * cell_w:(c + 1) * cell_w] = cell.astype(np.uint8)
    return sheet


def backdrop():
    height, width = 1536, 1024
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    grid = ((x.astype(int) % 64 < 2) | (y.astype(int) % 64 < 2)).astype(np.float32)
    glow = 0.5 + 0.5 * np.sin(x / 97) * np.sin(y / 131)
    image = np.zeros((height, width, 4), np.float32)
    image[..., 0] = 10 + 8 * glow
    image[..., 1] = 14 + 20 * glow + 40 * grid
    image[..., 2] = 22 + 30 * glow + 50 * grid
    image[..., 3] = 255
    return image.astype(np.uint8)


def tileset():
    size, cell = 1000, 200
    y, x = np.mgrid[0:size, 0:size]
    image = np.zeros((size, size, 4), np.uint8)
    for row in range(5):
        for column in range(5):
            hue = (row * 5 + column) / 25
            ys, xs = slice(row * cell, (row + 1) * cell), slice(column * cell, (column + 1) * cell)
            local = ((x[ys, xs] // 25 + y[ys, xs] // 25) % 2).astype(np.float32)
            image[ys, xs, 0] = (30 + 40 * local).astype(np.uint8)
            image[ys, xs, 1] = (60 + 120 * hue + 30 * local).astype(np.uint8)
            image[ys, xs, 2] = int(90 + 100 * (1 - hue))
            image[ys, xs, 3] = 255
    return image


def reference_picture():
    size = 512
    y, x = np.mgrid[0:size, 0:size].astype(np.float32)
    r = np.hypot(x - size / 2, y - size / 2) / (size / 2)
    rings = 0.5 + 0.5 * np.cos(r * 18)
    fade = np.clip(1 - r, 0, 1)
    image = np.zeros((size, size, 4), np.uint8)
    image[..., 0] = (20 * rings * fade).astype(np.uint8)
    image[..., 1] = (120 * rings * fade).astype(np.uint8)
    image[..., 2] = (140 * rings * fade).astype(np.uint8)
    image[..., 3] = (255 * fade).astype(np.uint8)
    return image


def main():
    write_png(ROOT / "resources" / "loading_spritesheet.png", loading_sheet())
    write_png(ROOT / "resources" / "backdrop.png", backdrop())
    backgrounds = ROOT / "BACKGROUNDS"
    backgrounds.mkdir(exist_ok=True)
    write_gif(backgrounds / "CAMPO_optimized.gif", field_frames(320, 180, 12, False),
              gradient_palette([(8, 30, 12), (40, 110, 40), (170, 200, 90)]), 10)
    write_gif(backgrounds / "LAVA_optimized.gif", field_frames(320, 180, 12, True),
              gradient_palette([(30, 4, 2), (170, 40, 10), (255, 200, 60)]), 10)
    write_png(backgrounds / "TILESET.png", tileset())
    (ROOT / "plugins").mkdir(exist_ok=True)
    write_png(ROOT / "plugins" / "REF.png", reference_picture())


if __name__ == "__main__":
    main()
