#!/usr/bin/env python3
"""Statistical comparison of two sides (A and B) of runs of one implant case, each run
with its own seed pair; bench/compare_runs.sh makes the runs and calls this.

Per run it reads the final position and weight of every atom of each implanted species
("Ion.SS.coordinates.dat") and the damage profile ("Amorph1D.dat"), and per species it
compares the range Rp, the straggle dRp, the skewness, the kurtosis, the back-scattered
share and the depth profile, and then the damage profile. Prints each statistic for both
sides, the test, its p-value, the level Holm's procedure held it to and a verdict; exits
0 when nothing differs and 1 when something does.

Why these tests. Within a run the final states are not independent samples: split
atoms of rare-event runs share their history up to the split and carry unequal weights,
and every ion changes the damage that the ions after it meet. What is independent is
the runs: each seed pair gives one replicate of the whole experiment. So every
statistic is computed per run, and the two sides' per-run values are compared by a
permutation test over the seed labels: under "no difference" the 2n runs are
exchangeable, and the share of the C(2n, n) relabellings whose statistic is at least
the observed one is an exact p-value whatever the distribution of the per-run values
(per-run kurtosis is far from normal), the weights or the correlations inside a run.
- A scalar (Rp, dRp, skewness, kurtosis, back-scattered share) uses Welch's t as the
  statistic, which stays sound where the two sides' spreads differ.
- A profile is binned on one grid for all runs and uses the sum over the bins of the
  squared Welch t of each bin (a chi-squared over the bins whose variance comes from the
  spread between runs, not from Poisson counts, which weights and correlations break).
  The grid is made from the pooled runs of both sides (bins of equal pooled sample
  count for the depth profile, of equal pooled damage for the damage profile): a
  function of the pooled data only, it is the same for every relabelling, so the test
  stays exact, and each bin carries a like share of the information.
The moments are those of the final states themselves (depths of 0 and below excluded,
as the depth profile excludes them), not of a binned histogram whose bin width depends
on the deepest atom of each run. The family-wise false-alarm rate over all comparisons
is held at 5 % by Holm's step-down procedure, which needs no independence between the
tests.
"""

import argparse
import bisect
import itertools
import math
import os
import random
import re
import sys

FAMILY_WISE_RATE = 0.05
PROFILE_BINS = 20
# Relabellings beyond this many are sampled rather than enumerated.
ENUMERATION_LIMIT = 100000
SAMPLED_RELABELLINGS = 20000


class Run:
    """What one run left: per species the final states, and the damage profile."""

    def __init__(self, directory):
        self.directory = directory
        results = os.path.join(directory, "Drun.in")
        self.species = {}  # species number -> list of (depth A, weight, above the surface)
        for name in sorted(os.listdir(results)):
            match = re.fullmatch(r"Ion\.(\d\d)\.coordinates\.dat", name)
            if match:
                self.species[int(match.group(1))] = read_final_states(os.path.join(results, name))
        if not self.species:
            fail(f"{results} holds no Ion.SS.coordinates.dat")
        self.damage = read_damage(os.path.join(results, "Amorph1D.dat"))


def fail(message):
    print(f"compare_stats: {message}", file=sys.stderr)
    sys.exit(2)


def read_final_states(path):
    states = []
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 5:
                continue
            # Written with two decimals: a depth just above the surface reads "-0.00".
            states.append((float(fields[0]), float(fields[3]), fields[0].startswith("-")))
    return states


def read_damage(path):
    """The damage profile as (bin width in A, densities in defects per A^3)."""
    with open(path) as f:
        lines = f.read().splitlines()
    header = lines[0].lstrip("#").split()
    width = float(header[2])
    densities = [float(line.split()[1]) for line in lines[1:] if line and not line.startswith("#")]
    if len(densities) != 100 or not width > 0.0:
        fail(f"{path} is not a damage profile of 100 rows")
    return width, densities


def moments(states):
    """Rp and dRp (nm), skewness and kurtosis of the final states below the surface."""
    inside = [(x, w) for x, w, above in states if not above]
    total = sum(w for _, w in inside)
    if not total > 0.0:
        return [math.nan] * 4
    mean = sum(x * w for x, w in inside) / total
    m2 = sum((x - mean) ** 2 * w for x, w in inside) / total
    m3 = sum((x - mean) ** 3 * w for x, w in inside) / total
    m4 = sum((x - mean) ** 4 * w for x, w in inside) / total
    sigma = math.sqrt(m2)
    if sigma == 0.0:
        return [mean * 0.1, 0.0, 0.0, 0.0]
    return [mean * 0.1, sigma * 0.1, m3 / sigma**3, m4 / m2**2]


def back_scattered_share(states):
    total = sum(w for _, w, _ in states)
    back = sum(w for _, w, above in states if above)
    return 100.0 * back / total if total > 0.0 else 0.0


def welch_t(a, b):
    na, nb = len(a), len(b)
    ma, mb = sum(a) / na, sum(b) / nb
    va = sum((x - ma) ** 2 for x in a) / (na - 1)
    vb = sum((x - mb) ** 2 for x in b) / (nb - 1)
    spread = math.sqrt(va / na + vb / nb)
    if spread == 0.0:
        return 0.0 if ma == mb else math.copysign(math.inf, ma - mb)
    return (ma - mb) / spread


def relabellings(na, nb):
    """Index sets of the runs that a relabelling calls side A; the first is the real one."""
    n = na + nb
    if math.comb(n, na) <= ENUMERATION_LIMIT:
        return itertools.combinations(range(n), na)
    generator = random.Random(1802)
    return itertools.chain([tuple(range(na))],
                           (tuple(sorted(generator.sample(range(n), na))) for _ in range(SAMPLED_RELABELLINGS)))


def permutation_p(values_a, values_b, statistic):
    """p-value of statistic(A, B) (large means different) over the seed relabellings."""
    pooled = values_a + values_b
    na = len(values_a)
    observed = None
    at_least = total = 0
    for chosen in relabellings(na, len(values_b)):
        inside = set(chosen)
        a = [pooled[i] for i in chosen]
        b = [pooled[i] for i in range(len(pooled)) if i not in inside]
        value = statistic(a, b)
        if observed is None:
            observed = value
        total += 1
        # A relative tolerance, so that relabellings equal to the observed one in exact
        # arithmetic count as at least as large.
        if value >= observed * (1.0 - 1e-12):
            at_least += 1
    return observed, at_least / total


def squared_t(a, b):
    return welch_t(a, b) ** 2


def profile_chi_squared(a, b):
    """Sum over the bins of the squared Welch t; a and b are per-run lists of bins."""
    total = 0.0
    for k in range(len(a[0])):
        t = welch_t([run[k] for run in a], [run[k] for run in b])
        if math.isfinite(t):
            total += t * t
    return total


def depth_grid(runs, species):
    """Inner bin edges (A) of equal pooled sample count over the final states below the surface."""
    depths = sorted(x for run in runs for x, _, above in run.species[species] if not above)
    bins = max(2, min(PROFILE_BINS, len(depths) // 400))
    edges = sorted({depths[len(depths) * k // bins] for k in range(1, bins)}) if depths else []
    return edges


def depth_profile(run, species, edges):
    """The share of the species' atoms (by weight, of all its final states) in each bin."""
    contents = [0.0] * (len(edges) + 1)
    total = 0.0
    for x, w, above in run.species[species]:
        total += w
        if not above:
            contents[bisect.bisect_right(edges, x)] += w
    return [c / total for c in contents]


def cumulative_damage(run, depth):
    """Defects per A^2 of the run's damage profile from the surface to depth (A)."""
    width, densities = run.damage
    whole = min(int(depth // width), 100)
    total = sum(densities[:whole]) * width
    if whole < 100:
        total += densities[whole] * (depth - whole * width)
    return total


def damage_grid(runs):
    """Bin edges (A) of equal pooled damage, from the surface to the deepest profile's end."""
    deepest = max(run.damage[0] * 100 for run in runs)
    points = 4000
    depths = [deepest * i / points for i in range(points + 1)]
    pooled = [sum(cumulative_damage(run, x) for run in runs) for x in depths]
    if not pooled[-1] > 0.0:
        return None
    edges = [0.0]
    for k in range(1, PROFILE_BINS):
        target = pooled[-1] * k / PROFILE_BINS
        i = bisect.bisect_left(pooled, target)
        below, above = pooled[i - 1], pooled[i]
        x = depths[i - 1] + (depths[i] - depths[i - 1]) * ((target - below) / (above - below) if above > below else 0.0)
        if x > edges[-1]:
            edges.append(x)
    edges.append(deepest)
    return edges


def damage_profile(run, edges):
    return [cumulative_damage(run, edges[k + 1]) - cumulative_damage(run, edges[k]) for k in range(len(edges) - 1)]


def spread(values):
    n = len(values)
    mean = sum(values) / n
    sd = math.sqrt(sum((x - mean) ** 2 for x in values) / (n - 1)) if n > 1 else 0.0
    return mean, sd


def largest_bin_difference(a, b, describe):
    """Words on the bin whose Welch t is largest in size: where a profile differs most."""
    worst, where = -1.0, 0
    for k in range(len(a[0])):
        t = welch_t([run[k] for run in a], [run[k] for run in b])
        size = abs(t) if math.isfinite(t) else math.inf
        if size > worst:
            worst, where = size, k
    ma, _ = spread([run[where] for run in a])
    mb, _ = spread([run[where] for run in b])
    return f"most in {describe(where)}: {ma:.4g} against {mb:.4g} (t = {worst:.2f})"


def species_symbols(input_path):
    symbols = []
    with open(input_path) as f:
        words = " ".join(line.split("#")[0] for line in f).split()
    for i, word in enumerate(words[:-1]):
        if word == "Atom":
            symbols.append(words[i + 1])
    return symbols


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", required=True, help="input of side A, for the species symbols")
    parser.add_argument("--a", nargs="+", required=True, help="run directories of side A")
    parser.add_argument("--b", nargs="+", required=True, help="run directories of side B")
    arguments = parser.parse_args()
    runs_a = [Run(d) for d in arguments.a]
    runs_b = [Run(d) for d in arguments.b]
    runs = runs_a + runs_b
    species = sorted(runs[0].species)
    if any(sorted(run.species) != species for run in runs):
        fail("the runs do not all hold the same implanted species")
    symbols = species_symbols(arguments.input)

    def name(s):
        return symbols[s - 1] if 0 < s <= len(symbols) else f"species {s}"

    # Each comparison: (name, text of A, text of B, test, statistic, p, note).
    comparisons = []
    scalar_names = ["Rp (nm)", "dRp (nm)", "skewness", "kurtosis", "back-scattered (%)"]
    for s in species:
        per_run_a = [moments(run.species[s]) + [back_scattered_share(run.species[s])] for run in runs_a]
        per_run_b = [moments(run.species[s]) + [back_scattered_share(run.species[s])] for run in runs_b]
        for j, label in enumerate(scalar_names):
            a = [v[j] for v in per_run_a]
            b = [v[j] for v in per_run_b]
            if not all(math.isfinite(x) for x in a + b):
                comparisons.append((f"{name(s)} {label}", "-", "-", "none: a run without atoms", 0.0, 1.0, ""))
                continue
            t = welch_t(a, b)
            _, p = permutation_p(a, b, squared_t)
            ma, sa = spread(a)
            mb, sb = spread(b)
            comparisons.append((f"{name(s)} {label}", f"{ma:.5g} +- {sa:.2g}", f"{mb:.5g} +- {sb:.2g}",
                                f"Welch t = {t:.2f}, permutation", t, p, ""))
        edges = depth_grid(runs, s)
        a = [depth_profile(run, s, edges) for run in runs_a]
        b = [depth_profile(run, s, edges) for run in runs_b]
        bounds = [0.0] + edges + [math.inf]

        def depth_bin(k, bounds=bounds):
            upper = "deepest" if math.isinf(bounds[k + 1]) else f"{bounds[k + 1] * 0.1:.1f} nm"
            return f"bin {bounds[k] * 0.1:.1f} nm to {upper}"

        x2, p = permutation_p(a, b, profile_chi_squared)
        ma, _ = spread([sum(run) for run in a])
        mb, _ = spread([sum(run) for run in b])
        comparisons.append((f"{name(s)} depth profile", f"{ma:.2%} in target", f"{mb:.2%} in target",
                            f"chi2 over {len(edges) + 1} bins = {x2:.1f}, permutation", x2, p,
                            largest_bin_difference(a, b, depth_bin)))
    edges = damage_grid(runs)
    if edges is None:
        comparisons.append(("damage profile", "0", "0", "none: no damage in any run", 0.0, 1.0, ""))
    else:
        a = [damage_profile(run, edges) for run in runs_a]
        b = [damage_profile(run, edges) for run in runs_b]

        def damage_bin(k):
            return f"bin {edges[k] * 0.1:.1f} to {edges[k + 1] * 0.1:.1f} nm"

        x2, p = permutation_p(a, b, profile_chi_squared)
        ma, _ = spread([sum(run) for run in a])
        mb, _ = spread([sum(run) for run in b])
        comparisons.append(("damage profile", f"{ma:.5g} /A^2", f"{mb:.5g} /A^2",
                            f"chi2 over {len(edges) - 1} bins = {x2:.1f}, permutation", x2, p,
                            largest_bin_difference(a, b, damage_bin)))

    # Holm: the k-th smallest p-value (from 0) is held to rate / (m - k), until one fails.
    m = len(comparisons)
    order = sorted(range(m), key=lambda i: comparisons[i][5])
    level = {}
    differs = set()
    stopped = False
    for k, i in enumerate(order):
        level[i] = FAMILY_WISE_RATE / (m - k)
        if not stopped and comparisons[i][5] <= level[i]:
            differs.add(i)
        else:
            stopped = True

    print(f"# {len(runs_a)} + {len(runs_b)} seed pairs; mean +- standard deviation over the runs of each side;")
    print(f"# Holm's procedure over {m} comparisons, family-wise false-alarm rate {FAMILY_WISE_RATE:.0%}")
    print(f"{'statistic':<26} {'A':>22} {'B':>22}  {'test':<42} {'p':>8} {'level':>8}  verdict")
    for i, (label, text_a, text_b, test, _, p, note) in enumerate(comparisons):
        verdict = "differs" if i in differs else "no difference"
        print(f"{label:<26} {text_a:>22} {text_b:>22}  {test:<42} {p:8.4f} {level[i]:8.4f}  {verdict}")
        if note:
            print(f"{'':<26}   {note}")
    print("# differs" if differs else "# no difference")
    return 1 if differs else 0


if __name__ == "__main__":
    sys.exit(main())
