#!/usr/bin/env python3
"""Writes scenes/barrel/: a small model as another program would export it, an OBJ
with its MTL and a UV-mapped texture, for the preview to render with its own materials.

    python3 scripts/make-barrel.py [DIR]

A barrel of wooden staves (map_Kd, a painted diamond on one side that only a UV map
puts in place), two iron hoops (Ks, Ns), a lid, and a glass ball beside it (d, Ni) with
a glowing bead on top (Ke). Only the standard library: the PNG is written by hand.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_writer import png  # noqa: E402

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "scenes", "barrel")


def staves(x, y, width=256, height=128, planks=16):
    """Planks across u, grain along v, dark joints, and a red diamond centred at u = 0.25."""
    u, v = (x + 0.5) / width, (y + 0.5) / height
    plank = int(u * planks)
    shade = 0.8 + 0.2 * ((plank * 7919) % 5) / 4
    grain = 0.9 + 0.1 * math.sin(60 * v + 9 * math.sin(plank * 1.7 + 13 * u))
    r, g, b = 0.55 * shade * grain, 0.36 * shade * grain, 0.18 * shade * grain
    edge = (u * planks) % 1.0
    if edge < 0.06 or edge > 0.94:
        r, g, b = r * 0.35, g * 0.35, b * 0.35
    if abs(u - 0.25) / 0.09 + abs(v - 0.5) / 0.28 < 1:
        r, g, b = 0.75, 0.1, 0.08
    return tuple(max(0, min(255, round(c * 255))) for c in (r, g, b))


class Obj:
    def __init__(self):
        self.v, self.vt, self.lines = [], [], []

    def point(self, p):
        self.v.append(p)
        return len(self.v)

    def uv(self, t):
        self.vt.append(t)
        return len(self.vt)

    def use(self, material):
        self.lines.append("usemtl " + material)

    def face(self, corners):
        self.lines.append("f " + " ".join(f"{p}/{t}" if t else str(p) for p, t in corners))


def band(obj, material, radius, y0, y1, segments, bulge=0.0, uv=False, rings=1):
    """A surface of revolution from y0 to y1, radius growing by `bulge` at its middle."""
    obj.use(material)
    grid, tex = [], []
    for j in range(rings + 1):
        t = j / rings
        y = y0 + (y1 - y0) * t
        r = radius + bulge * math.sin(math.pi * t)
        grid.append([obj.point((r * math.cos(2 * math.pi * i / segments), y, r * math.sin(2 * math.pi * i / segments)))
                     for i in range(segments)])
        if uv:  # one seam at u = 0: its column is written twice, at 0 and at 1
            tex.append([obj.uv((i / segments, t)) for i in range(segments + 1)])
    for j in range(rings):
        for i in range(segments):
            k = (i + 1) % segments
            corners = [(grid[j][i], 0), (grid[j + 1][i], 0), (grid[j + 1][k], 0), (grid[j][k], 0)]
            if uv:
                corners = [(grid[j][i], tex[j][i]), (grid[j + 1][i], tex[j + 1][i]),
                           (grid[j + 1][k], tex[j + 1][i + 1]), (grid[j][k], tex[j][i + 1])]
            obj.face(corners)
    return grid


def disc(obj, material, radius, y, segments, up=True):
    obj.use(material)
    centre = obj.point((0, y, 0))
    ring = [obj.point((radius * math.cos(2 * math.pi * i / segments), y, radius * math.sin(2 * math.pi * i / segments)))
            for i in range(segments)]
    for i in range(segments):
        a, b = ring[i], ring[(i + 1) % segments]
        obj.face([(centre, 0), (b, 0), (a, 0)] if up else [(centre, 0), (a, 0), (b, 0)])


def ball(obj, material, centre, radius, nu=24, nv=12):
    obj.use(material)
    cx, cy, cz = centre
    rows = []
    for j in range(1, nv):
        th = math.pi * j / nv
        rows.append([obj.point((cx + radius * math.sin(th) * math.cos(2 * math.pi * i / nu), cy + radius * math.cos(th),
                                cz + radius * math.sin(th) * math.sin(2 * math.pi * i / nu))) for i in range(nu)])
    top, bottom = obj.point((cx, cy + radius, cz)), obj.point((cx, cy - radius, cz))
    for i in range(nu):
        k = (i + 1) % nu
        obj.face([(top, 0), (rows[0][k], 0), (rows[0][i], 0)])
        obj.face([(bottom, 0), (rows[-1][i], 0), (rows[-1][k], 0)])
        for j in range(nv - 2):
            obj.face([(rows[j][i], 0), (rows[j][k], 0), (rows[j + 1][k], 0), (rows[j + 1][i], 0)])


def main():
    os.makedirs(OUT, exist_ok=True)
    png(os.path.join(OUT, "staves.png"), 256, 128, staves)
    obj = Obj()
    band(obj, "Staves", 0.5, 0.0, 1.3, 48, bulge=0.08, uv=True, rings=8)
    for y in (0.22, 1.08):
        band(obj, "Iron", 0.5 + 0.08 * math.sin(math.pi * y / 1.3) + 0.015, y - 0.05, y + 0.05, 48)
    disc(obj, "Lid", 0.5, 1.3, 48)
    disc(obj, "Lid", 0.5, 0.0, 48, up=False)
    ball(obj, "Glass", (1.05, 0.35, -0.35), 0.35)
    ball(obj, "Ember", (0.0, 1.38, 0.0), 0.08, 12, 6)
    with open(os.path.join(OUT, "barrel.mtl"), "w") as f:
        f.write("""# Exported materials: colour, highlights, glass and a glowing bead.
newmtl Staves
Kd 1 1 1
Ks 0.15 0.15 0.15
Ns 16
map_Kd staves.png

newmtl Iron
Kd 0.12 0.12 0.13
Ks 0.8 0.8 0.85
Ns 512

newmtl Lid
Kd 0.42 0.28 0.14
Ks 0.05 0.05 0.05
Ns 8

newmtl Glass
Kd 0.7 0.85 0.8
Ks 1 1 1
Ns 2048
d 0.3
Ni 1.45

newmtl Ember
Kd 1 0.55 0.2
Ke 1 0.6 0.25
""")
    with open(os.path.join(OUT, "barrel.obj"), "w") as f:
        f.write("# A barrel, a glass ball and a glowing bead; made by scripts/make-barrel.py\nmtllib barrel.mtl\n")
        f.writelines(f"v {x:.5f} {y:.5f} {z:.5f}\n" for x, y, z in obj.v)
        f.writelines(f"vt {u:.5f} {v:.5f}\n" for u, v in obj.vt)
        f.writelines(line + "\n" for line in obj.lines)


if __name__ == "__main__":
    main()
