#!/usr/bin/env python3
"""Builds the radial electron-density files data/NZZ.den (Z = 1..92) of the density
superposition from the free-atom reference densities z_NNN.den.

The reference files hold comment lines starting with '#', then pairs "R RHO(R)" with R
in bohr and RHO in electrons per cubic bohr. The output files hold bare pairs "r rho"
with r in Angstrom and rho in electrons per cubic Angstrom: at most 2000 points, radii
strictly ascending, densities positive (the reader stops at the first pair that breaks
these rules, so such pairs are dropped here instead).

Usage: make_radial_densities.py SOURCE_DIR OUTPUT_DIR
"""
import math
import os
import sys

BOHR = 0.529177210903  # Angstrom per bohr
MAX_POINTS = 2000
LAST_Z = 92


def convert(source):
    points = []
    with open(source, encoding="ascii") as text:
        for line in text:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if len(words) != 2:
                raise ValueError(f"{source}: unexpected line {line!r}")
            r = float(words[0]) * BOHR
            rho = float(words[1]) / BOHR**3
            if not (math.isfinite(r) and math.isfinite(rho)) or r < 0.0 or rho <= 0.0:
                continue
            if points and r <= points[-1][0]:
                continue
            points.append((r, rho))
            if len(points) == MAX_POINTS:
                break
    if len(points) < 4:
        raise ValueError(f"{source}: only {len(points)} usable points")
    return points


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source_dir, output_dir = sys.argv[1], sys.argv[2]
    os.makedirs(output_dir, exist_ok=True)
    for z in range(1, LAST_Z + 1):
        points = convert(os.path.join(source_dir, f"z_{z:03d}.den"))
        target = os.path.join(output_dir, f"N{z:02d}.den")
        temporary = target + ".tmp"
        with open(temporary, "w", encoding="ascii") as out:
            for r, rho in points:
                out.write(f"{r:.9e} {rho:.9e}\n")
        os.replace(temporary, target)


if __name__ == "__main__":
    main()
