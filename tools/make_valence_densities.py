#!/usr/bin/python3
"""Builds the radial valence-electron densities data/NZZ.den (Z = 1..92) of the density
superposition with the all-electron atom of GPAW (Debian package `gpaw`:
gpaw.atom.aeatom.AllElectronAtom), and checks them.

Each neutral free atom is solved self-consistently (LDA, spherical, spin-paired, GPAW's
ground-state configuration): first in GPAW's Gaussian basis, then refined by radial
integration of the scalar-relativistic equation. The valence density is the sum of the
occupied orbitals outside the core; the core is the noble-gas shell below the element
(He for Ne, nothing for H and He) together with every filled d10 and f14 shell beneath
an occupied shell of a higher principal quantum number (3d10 of Zn and Ga, 4f14 of Yb
and Hf to Rn). A filled shell that is itself the outermost one (4d10 of Pd, whose
5s is empty) is valence: counting it as core would leave Pd without electrons.

Output: pairs "r rho" per line, r in Angstrom strictly ascending, rho in electrons per
cubic Angstrom positive, at most 2000 points: GPAW's radial grid without its point at
r = 0, without points where the valence density vanishes (the nodes of a lone shell),
and cut where the density falls below 1e-30.

Checks, printed as a table (one line per element):
- the integral 4 pi r^2 rho over the written points equals the valence count within
  1e-3; an element that fails it (or whose solver fails) gets no file, and the exit
  status is 1;
- the solver's total density (all electrons) agrees with the Dirac-Fock density of the
  reference directory (files z_NNN.den: comment lines, then "R RHO" in bohr and
  electrons per cubic bohr; ELSEPA's, see data/README.md) between 0.05 and 3 Angstrom:
  the worst relative deviation there is reported per element, with its radius and the
  radius up to which the deviation stays within the tolerance (5 % unless given), and
  the elements beyond the tolerance are named. LDA's density tail differs from the
  Dirac-Fock one, so most atoms exceed the tolerance beyond 0.5 to 1.5 A (data/README.md
  gives the figures): this comparison is reported and does not fail the run.
An element whose self-consistent field does not converge is tried again with gentler
mixing, more iterations and then a denser grid; the table names the settings used.

The solved atoms are kept in WORK_DIR (one .npz per element), so a second run only
checks and writes; delete them to solve again.

Usage: make_valence_densities.py REFERENCE_DIR OUTPUT_DIR WORK_DIR [--jobs N]
           [--tolerance PERCENT] [Z ...]
"""
import argparse
import io
import math
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

BOHR = 0.529177210903  # Angstrom per bohr
MAX_POINTS = 2000
LAST_Z = 92
NOBLE_GASES = (2, 10, 18, 36, 54, 86)
TAIL_DENSITY = 1e-30  # electrons per A^3: the files end below it
INTEGRAL_TOLERANCE = 1e-3  # relative
CHECK_RANGE = (0.05, 3.0)  # Angstrom

# Settings tried in turn until the self-consistent field converges: the mixing and the
# iteration limit of the Gaussian-basis run and of the refinement, and the grid.
ATTEMPTS = (
    dict(name="default", mix=0.4, iterations=117, refine_mix=0.14, refine_iterations=200,
         points=2000),
    dict(name="gentle mixing", mix=0.2, iterations=400, refine_mix=0.07, refine_iterations=800,
         points=2000),
    dict(name="gentle mixing, 3000-point grid", mix=0.2, iterations=400, refine_mix=0.05,
         refine_iterations=1500, points=3000),
)


def noble_core(z):
    """Electrons of the noble-gas shell below element z."""
    return max((n for n in NOBLE_GASES if n < z), default=0)


def valence_shells(z, shells):
    """The valence shells (n, l, occupation) of element z among its occupied `shells`,
    by the rule of the module docstring. The shells of the noble-gas core are the
    innermost ones in the aufbau order that GPAW's configurations follow."""
    occupied = [(n, l, f) for n, l, f in shells if f > 0]
    # The noble-gas core: whole shells, filled lowest (n + l, n) first.
    core, remaining = set(), noble_core(z)
    for n, l, f in sorted(occupied, key=lambda s: (s[0] + s[1], s[0])):
        if remaining <= 0:
            break
        if f > remaining:
            raise ValueError(f"Z = {z}: the shell {n}{'spdf'[l]}{f:g} straddles the core")
        core.add((n, l))
        remaining -= f
    outer = [(n, l, f) for n, l, f in occupied if (n, l) not in core]
    highest = max(n for n, l, f in outer)
    full = {2: 10, 3: 14}
    return [(n, l, f) for n, l, f in outer
            if not (l in full and f == full[l] and n < highest)]


def solve(z, attempt):
    """The solved atom: radii (bohr), total and valence density (electrons per bohr^3),
    valence count and the valence shells."""
    from gpaw.atom.aeatom import AllElectronAtom

    log = io.StringIO()
    atom = AllElectronAtom(z, xc="LDA", log=log)
    atom.scalar_relativistic = True
    atom.initialize(ngpts=attempt["points"])
    atom.run(mix=attempt["mix"], maxiter=attempt["iterations"])
    atom.method = "finite difference"
    atom.run(mix=attempt["refine_mix"], maxiter=attempt["refine_iterations"], dnmax=1e-6)
    shells = []
    for channel in atom.channels:
        for i, f in enumerate(channel.f_n):
            shells.append((channel.l + 1 + i, channel.l, float(f)))
    valence = valence_shells(z, shells)
    wanted = {(n, l) for n, l, f in valence}
    radius = atom.rgd.r_g
    total = atom.n_sg.sum(0)
    density = np.zeros_like(radius)
    for channel in atom.channels:
        for i, f in enumerate(channel.f_n):
            if (channel.l + 1 + i, channel.l) in wanted:
                density += f * channel.calculate_density(i)
    count = sum(f for n, l, f in valence)
    return dict(radius=radius, total=total, valence=density, count=count,
                integral_total=atom.rgd.integrate(total), shells=np.array(valence))


def solve_with_retries(z, work_dir):
    saved = os.path.join(work_dir, f"Z{z:02d}.npz")
    if os.path.exists(saved):
        with np.load(saved, allow_pickle=False) as data:
            return {k: data[k][()] if data[k].ndim == 0 else data[k] for k in data.files}
    failures = []
    for attempt in ATTEMPTS:
        try:
            result = solve(z, attempt)
        except (RuntimeError, AssertionError, FloatingPointError, np.linalg.LinAlgError) as error:
            failures.append(f"{attempt['name']}: {type(error).__name__} {error}")
            continue
        result["settings"] = attempt["name"]
        result["failures"] = "; ".join(failures)
        temporary = saved + ".tmp.npz"
        np.savez(temporary, **result)
        os.replace(temporary, saved)
        return result
    raise RuntimeError(f"Z = {z}: no settings converge: " + "; ".join(failures))


def file_points(result):
    """The (r, rho) pairs of the file in Angstrom and electrons per A^3."""
    r = result["radius"] * BOHR
    rho = result["valence"] / BOHR**3
    keep = (r > 0.0) & (rho > 0.0) & np.isfinite(rho)
    # The tail ends at the first radius beyond the density's maximum below the cut.
    peak = int(np.argmax(rho))
    below = np.nonzero(rho[peak:] < TAIL_DENSITY)[0]
    if below.size:
        keep[peak + below[0]:] = False
    r, rho = r[keep], rho[keep]
    if r.size > MAX_POINTS:
        # A denser grid (a retry's) keeps every k-th point, the last one always.
        step = math.ceil(r.size / MAX_POINTS)
        index = np.unique(np.append(np.arange(0, r.size, step), r.size - 1))
        r, rho = r[index], rho[index]
    return r, rho


def integral(r, rho):
    """4 pi r^2 rho over the pairs, log-linear between points as the simulator reads
    them, and from 0 to the first point with the first point's density."""
    total = 4.0 / 3.0 * math.pi * r[0] ** 3 * rho[0]
    for i in range(1, r.size):
        # Each segment on a fine sub-grid: exact enough for any grid the files use.
        x = np.linspace(r[i - 1], r[i], 9)
        ln = np.log(rho[i - 1]) + (x - r[i - 1]) * (np.log(rho[i]) - np.log(rho[i - 1])) / (r[i] - r[i - 1])
        total += np.trapz(4.0 * math.pi * x**2 * np.exp(ln), x)
    return total


def reference_deviation(result, reference_dir, z, tolerance):
    """The worst relative deviation of the total density from the reference between
    0.05 and 3 A, its radius (A), and the radius (A) from which the deviation first
    exceeds the tolerance (3 A when it never does)."""
    rows = []
    with open(os.path.join(reference_dir, f"z_{z:03d}.den"), encoding="ascii") as text:
        for line in text:
            words = line.split()
            if words and not words[0].startswith("#"):
                rows.append((float(words[0]), float(words[1])))
    reference = np.array(rows)
    r_ref, rho_ref = reference[:, 0] * BOHR, reference[:, 1] / BOHR**3
    inside = (r_ref >= CHECK_RANGE[0]) & (r_ref <= CHECK_RANGE[1])
    r = result["radius"][1:] * BOHR
    rho = result["total"][1:] / BOHR**3
    ours = np.exp(np.interp(r_ref[inside], r, np.log(np.maximum(rho, 1e-300))))
    deviation = ours / rho_ref[inside] - 1.0
    worst = int(np.argmax(np.abs(deviation)))
    beyond = np.nonzero(np.abs(deviation) > tolerance)[0]
    agrees_to = r_ref[inside][beyond[0]] if beyond.size else CHECK_RANGE[1]
    return deviation[worst], r_ref[inside][worst], agrees_to


def write_file(path, r, rho):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii") as out:
        for x, y in zip(r, rho):
            out.write(f"{x:.9e} {y:.9e}\n")
    os.replace(temporary, path)


def shell_text(shells):
    return " ".join(f"{int(n)}{'spdf'[int(l)]}{f:g}" for n, l, f in shells)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("reference_dir")
    parser.add_argument("output_dir")
    parser.add_argument("work_dir")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--tolerance", type=float, default=5.0,
                        help="largest deviation from the reference in per cent")
    parser.add_argument("elements", nargs="*", type=int)
    args = parser.parse_args()
    elements = args.elements or list(range(1, LAST_Z + 1))
    os.makedirs(args.output_dir, exist_ok=True)
    os.makedirs(args.work_dir, exist_ok=True)

    failed, beyond = [], []
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = {z: pool.submit(solve_with_retries, z, args.work_dir) for z in elements}
        print(f"{'Z':>3} {'valence':>7} {'file integral':>13} {'points':>6} "
              f"{'worst vs reference':>18} {'at (A)':>7} {'agrees to (A)':>13}  shells; settings")
        for z in elements:
            try:
                result = futures[z].result()
            except Exception as error:  # a solver failure is reported with the others
                print(f"{z:3d} no result: {error}")
                failed.append(z)
                continue
            r, rho = file_points(result)
            count = float(result["count"])
            found = integral(r, rho)
            deviation, where, agrees_to = reference_deviation(
                result, args.reference_dir, z, args.tolerance / 100.0)
            good_integral = abs(found - count) <= INTEGRAL_TOLERANCE * count
            if good_integral:
                write_file(os.path.join(args.output_dir, f"N{z:02d}.den"), r, rho)
            else:
                failed.append(z)
            if abs(deviation) * 100.0 > args.tolerance:
                beyond.append(z)
            settings = str(result["settings"])
            if str(result["failures"]):
                settings += f" (after: {result['failures']})"
            print(f"{z:3d} {count:7g} {found:13.6f} {r.size:6d} {100.0 * deviation:+17.2f}% "
                  f"{where:7.3f} {agrees_to:13.3f}  {shell_text(result['shells'])}; {settings}"
                  + ("" if good_integral else "  INTEGRAL WRONG, file not written"), flush=True)
    print(f"Total density within {args.tolerance:g} % of the reference between "
          f"{CHECK_RANGE[0]:g} and {CHECK_RANGE[1]:g} A: "
          f"{len(elements) - len(beyond) - len(failed)} of {len(elements)}; beyond it: "
          + (" ".join(map(str, beyond)) or "none"))
    if failed:
        print("Failed (no file written): " + " ".join(map(str, failed)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
