#!/usr/bin/env python3
"""Writes scenes/globe/: a LightWave object as an artist's program would save it, with its
own image maps, for the preview to render under the shader.

    python3 scripts/make-globe.py [DIR]

globe.lwo: a UV sphere whose surface "Globe" carries three texture layers of its own:
the planet's colours (globe.png, spherical along Y), its shine (relief.png, negative, so
the seas shine and the land does not) and its relief as a bump (relief.png again).
globe.json renders it with the shader over it: a rim of haze where the surface turns
from the camera. Only the standard library: the PNGs and the object are written by hand.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_writer import png  # noqa: E402

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "scenes", "globe")


def land(u, v):
    """Height above the sea, 0 to 1, at longitude u and latitude v (both 0 to 1)."""
    lon, lat = u * 2 * math.pi, (v - 0.5) * math.pi
    h = (math.sin(3 * lon + 1.3) * math.cos(2 * lat) + 0.6 * math.sin(5 * lon - 2 * lat + 0.4) +
         0.35 * math.sin(11 * lon + 7 * lat) + 0.2 * math.cos(17 * lon - 13 * lat + 1.0))
    return max(0.0, min(1.0, (h - 0.35) * 0.8))


def colour(x, y, w, h):
    u, v = (x + 0.5) / w, (y + 0.5) / h
    lat = abs(v - 0.5) * 2
    if lat > 0.86:
        return (235, 240, 245)  # ice
    e = land(u, v)
    if e <= 0:
        depth = 0.6 + 0.4 * math.cos(lat * 1.4)
        return (int(20 * depth), int(70 * depth), int(150 * depth))
    if e > 0.45:
        return (150, 130, 110)  # highlands
    green = 1 - lat * 0.6
    return (int(60 + 60 * e), int(120 * green + 40 * e), int(50 + 20 * e))


def relief(x, y, w, h):
    e = int(255 * min(1.0, 1.5 * land((x + 0.5) / w, (y + 0.5) / h)))
    return (e, e, e)


# -- the object --

def s0(text):
    b = text.encode() + b"\0"
    return b + (b"\0" if len(b) % 2 else b"")


def sub(tag, data):
    return tag + struct.pack(">H", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def chunk(tag, data):
    return tag + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def vx(i):
    return struct.pack(">H", i) if i < 0xFF00 else struct.pack(">I", 0xFF000000 | i)


def vec(tag, v):
    return sub(tag, struct.pack(">fff", *v) + vx(0))


def image_block(ordinal, channel, clip, negative=False, opacity=1.0, amplitude=1.0):
    header = s0(ordinal) + sub(b"CHAN", channel) + sub(b"ENAB", struct.pack(">H", 1)) + \
        sub(b"OPAC", struct.pack(">Hf", 0, opacity) + vx(0)) + \
        (sub(b"NEGA", struct.pack(">H", 1)) if negative else b"")
    tmap = vec(b"CNTR", (0, 0, 0)) + vec(b"SIZE", (1, 1, 1)) + vec(b"ROTA", (0, 0, 0)) + \
        sub(b"CSYS", struct.pack(">H", 0))
    body = sub(b"IMAP", header) + sub(b"TMAP", tmap) + sub(b"PROJ", struct.pack(">H", 2)) + \
        sub(b"AXIS", struct.pack(">H", 1)) + sub(b"IMAG", vx(clip)) + \
        sub(b"WRAP", struct.pack(">HH", 1, 1)) + sub(b"WRPW", struct.pack(">f", 1) + vx(0)) + \
        sub(b"WRPH", struct.pack(">f", 1) + vx(0)) + sub(b"PIXB", struct.pack(">H", 1)) + \
        sub(b"AAST", struct.pack(">Hf", 1, 1.0)) + sub(b"TAMP", struct.pack(">f", amplitude) + vx(0))
    return sub(b"BLOK", body)


def globe(path, segments=48, rings=24, radius=1.0):
    # Points row by row from the north pole; each row repeats its first point at the
    # seam, so that the UVs need no per-polygon corrections.
    points, uvs = [], []
    for r in range(rings + 1):
        lat = math.pi / 2 - math.pi * r / rings
        for s in range(segments + 1):
            lon = 2 * math.pi * s / segments
            # Heading from +Z toward -X, so that u runs as a spherical map along Y reads.
            points.append((-radius * math.cos(lat) * math.sin(lon), radius * math.sin(lat),
                           radius * math.cos(lat) * math.cos(lon)))
            uvs.append((s / segments, 1 - r / rings))
    polygons = []
    for r in range(rings):
        for s in range(segments):
            a, b = r * (segments + 1) + s, r * (segments + 1) + s + 1
            c, d = b + segments + 1, a + segments + 1
            # Clockwise seen from outside: the face's front is outward.
            face = [a, b, c, d]
            if r == 0:
                face = [a, c, d]
            elif r == rings - 1:
                face = [a, b, c]
            polygons.append(face)
    pnts = b"".join(struct.pack(">fff", *p) for p in points)
    pols = b"FACE" + b"".join(struct.pack(">H", len(f)) + b"".join(vx(i) for i in f) for f in polygons)
    ptag = b"SURF" + b"".join(vx(i) + struct.pack(">H", 0) for i in range(len(polygons)))
    vmap = b"TXUV" + struct.pack(">H", 2) + s0("UV") + b"".join(vx(i) + struct.pack(">ff", *uv)
                                                              for i, uv in enumerate(uvs))
    clip1 = chunk(b"CLIP", struct.pack(">I", 1) + sub(b"STIL", s0("globe.png")))
    clip2 = chunk(b"CLIP", struct.pack(">I", 2) + sub(b"STIL", s0("relief.png")))
    surf = s0("Globe") + s0("") + sub(b"COLR", struct.pack(">fff", 0.5, 0.5, 0.5) + vx(0)) + \
        sub(b"DIFF", struct.pack(">f", 0.9) + vx(0)) + sub(b"SPEC", struct.pack(">f", 0.0) + vx(0)) + \
        sub(b"GLOS", struct.pack(">f", 0.7) + vx(0)) + sub(b"SMAN", struct.pack(">f", 1.5)) + \
        image_block("\x80", b"COLR", 1) + \
        image_block("\x81", b"SPEC", 2, negative=True, opacity=0.4) + \
        image_block("\x82", b"BUMP", 2, amplitude=0.006)
    body = b"LWO2" + chunk(b"TAGS", s0("Globe")) + chunk(b"LAYR", struct.pack(">HH", 0, 0) + struct.pack(">fff", 0, 0, 0) + s0("")) + \
        chunk(b"PNTS", pnts) + chunk(b"VMAP", vmap) + chunk(b"POLS", pols) + chunk(b"PTAG", ptag) + \
        clip1 + clip2 + chunk(b"SURF", surf)
    with open(path, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)


SCENE = """{
  "image": {"width": 480, "height": 300, "samples": 16},
  "background": [0.01, 0.012, 0.03],
  "ambient": {"color": [0.7, 0.8, 1.0], "intensity": 0.05},
  "camera": {"position": [0, 0.9, -3.6], "target": [0, 0, 0], "fov": 38},
  "lights": [
    {"name": "Sun", "type": "distant", "rotation": [55, 20, 0], "color": [1.0, 0.97, 0.9], "intensity": 1.2}
  ],
  "objects": [
    {"name": "Globe", "mesh": {"type": "lwo", "file": "globe.lwo"}, "rotation": [30, 0, 0]}
  ],
  "surfaces": {
    "Globe": {
      "shader": {
        "mode": "Screen",
        "use_color": true,
        "color": [0.35, 0.6, 1.0],
        "mask": {"value": 1.0, "texture": [{"kind": "gradient", "input": "Incidence Angle",
                                            "keys": [[0.0, 1.0], [0.7, 0.0]]}]}
      }
    }
  }
}
"""

os.makedirs(OUT, exist_ok=True)
png(os.path.join(OUT, "globe.png"), 512, 256, lambda x, y: colour(x, y, 512, 256))
png(os.path.join(OUT, "relief.png"), 512, 256, lambda x, y: relief(x, y, 512, 256))
globe(os.path.join(OUT, "globe.lwo"))
with open(os.path.join(OUT, "globe.json"), "w") as f:
    f.write(SCENE)
