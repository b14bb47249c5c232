#!/usr/bin/env python3
"""Draws the application's own images and writes them as PNG files.

    python3 tools/generate-images/generate_images.py [output folder]

The default output folder is resources/ next to this tool's parent folder.
Only the standard library is used: shapes are signed-distance functions,
antialiased by their distance to the edge, composed in straight alpha.
"""

import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) floats in 0..1."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((to_byte(r), to_byte(g), to_byte(b), to_byte(a)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def to_byte(value):
    return max(0, min(255, int(round(value * 255))))


def coverage(distance):
    """Signed distance (negative inside) to a pixel coverage of 0..1."""
    return max(0.0, min(1.0, 0.5 - distance))


def circle_distance(x, y, cx, cy, radius):
    return math.hypot(x - cx, y - cy) - radius


def capsule_distance(x, y, ax, ay, bx, by, radius):
    """Distance to a line segment from a to b with round ends of the radius."""
    px, py = x - ax, y - ay
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, (px * dx + py * dy) / length2))
    return math.hypot(px - dx * t, py - dy * t) - radius


def over(dst, color, alpha):
    """Straight-alpha source-over of a colour with the given alpha onto dst."""
    r, g, b = color
    dr, dg, db, da = dst
    out_a = alpha + da * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * da * (1 - alpha)) / out_a
    return (mix(r, dr), mix(g, dg), mix(b, db), out_a)


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def hex_color(text):
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (1, 3, 5))


def draw_logo(size=256):
    """A waveform of rounded bars in a circle with a blue-to-teal gradient."""
    centre = size / 2.0
    scale = size / 256.0
    radius = 118 * scale
    top_left = hex_color("#3A4FE0")
    bottom_right = hex_color("#12B8B0")
    ring = (1.0, 1.0, 1.0)
    bar_color = (1.0, 1.0, 1.0)

    # Half heights of the bars, an asymmetric envelope like a struck sound.
    half_heights = [10, 20, 34, 54, 76, 66, 46, 58, 38, 24, 14, 8]
    bar_width = 9.0 * scale
    spacing = 15.0 * scale
    first_x = centre - spacing * (len(half_heights) - 1) / 2.0
    bars = [(first_x + i * spacing, h * scale) for i, h in enumerate(half_heights)]

    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            x, y = px + 0.5, py + 0.5
            pixel = (0.0, 0.0, 0.0, 0.0)

            # Soft shadow under the disc.
            shadow = coverage((circle_distance(x, y, centre, centre + 3 * scale, radius + 2 * scale)) / (4 * scale))
            if shadow > 0:
                pixel = over(pixel, (0.0, 0.0, 0.1), 0.18 * shadow)

            disc = coverage(circle_distance(x, y, centre, centre, radius))
            if disc > 0:
                t = max(0.0, min(1.0, ((x - centre) + (y - centre)) / (2 * radius) + 0.5))
                color = lerp(top_left, bottom_right, t)
                # A faint light from the top.
                light = max(0.0, 1.0 - (y - (centre - radius)) / (1.2 * radius))
                color = lerp(color, (1.0, 1.0, 1.0), 0.12 * light)
                pixel = over(pixel, color, disc)

                inner = circle_distance(x, y, centre, centre, radius - 9 * scale)
                ring_cover = coverage(abs(inner) - 1.0 * scale)
                if ring_cover > 0:
                    pixel = over(pixel, ring, 0.22 * ring_cover * disc)

                for bx, half in bars:
                    d = capsule_distance(x, y, bx, centre - half, bx, centre + half, bar_width / 2)
                    c = coverage(d)
                    if c > 0:
                        pixel = over(pixel, bar_color, 0.96 * c * disc)
            row.append(pixel)
        pixels.append(row)
    return pixels


def draw_preloader(frame_size=20, frames=12):
    """A strip of spinner frames: twelve spokes, the leading one darkest."""
    width = frame_size * frames
    centre = frame_size / 2.0
    inner, outer, spoke_radius = 4.2, 8.3, 1.15
    color = (0.27, 0.27, 0.29)
    pixels = [[(0.0, 0.0, 0.0, 0.0) for _ in range(width)] for _ in range(frame_size)]
    for frame in range(frames):
        for spoke in range(12):
            # Spokes trail the leading one clockwise, fading out.
            age = (frame - spoke) % 12
            alpha = 0.12 + 0.88 * (1.0 - age / 12.0) ** 1.6
            angle = 2 * math.pi * spoke / 12 - math.pi / 2
            ax = centre + inner * math.cos(angle)
            ay = centre + inner * math.sin(angle)
            bx = centre + outer * math.cos(angle)
            by = centre + outer * math.sin(angle)
            for py in range(frame_size):
                for px in range(frame_size):
                    d = capsule_distance(px + 0.5, py + 0.5, ax, ay, bx, by, spoke_radius)
                    c = coverage(d)
                    if c > 0:
                        x = frame * frame_size + px
                        pixels[py][x] = over(pixels[py][x], color, alpha * c)
    return width, frame_size, pixels


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "resources")
    os.makedirs(output, exist_ok=True)

    write_png(os.path.join(output, "Kelvatrone.png"), 256, 256, draw_logo(256))
    width, height, strip = draw_preloader()
    write_png(os.path.join(output, "Preloader.png"), width, height, strip)


if __name__ == "__main__":
    main()
