#!/usr/bin/env bash
# Runs the three implants of the published SIMS series with the settings for comparing
# with SIMS (examples/boron_channel_sims.in: the native oxide and the beam divergence)
# and prints the range Rp, the straggle dRp and the depth x(1e16) of each beside the
# measured ones (../shared/data/measurements.md of the project's data). Run by hand, like
# the benchmarks; each implant runs under a private PVM daemon.
#   VALIDATE_IONS     ions of the boron implants; arsenic takes 2/3 of them (default: 30000)
#   VALIDATE_SLAVES   slaves of each run                  (default: one per core)
#   KESTRANE_BUILD    build directory                     (default: build/release)
#   KESTRANE_TABLES   physics table directory             (default: $HOME/.cache/kestrane/tables)
# The moments are taken over the depths where the profile lies above 1e15 at/cm^3 (the
# floor of the SIMS); x(1e16) is the first depth beyond the maximum where the profile
# (3-point running mean) falls below 1e16 at/cm^3, "> D" when it stays above it down to
# the deepest bin D, or when one ion in a bin already gives more than 1e16 at/cm^3 (a
# high dose: D is then where the ions run out).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

ions=${VALIDATE_IONS:-30000}
slaves=${VALIDATE_SLAVES:-$(nproc 2>/dev/null || echo 2)}
example=examples/boron_channel_sims.in

. bench/prepare_run.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-sims.XXXXXX")
. scripts/pvm.sh
trap 'pvm_stop; rm -rf "$work"' EXIT

# The example as implant NAME: ion line, energy (eV), tilt, twist, dose, ions.
implant() {
  local name=$1 atom=$2 energy=$3 tha=$4 phi=$5 dose=$6 count=$7
  sed -E -e "s/^Atom B .*/$atom/" \
    -e "s/^ENERGY .*/ENERGY $energy Tha $tha Phi $phi/" \
    -e "s/^Dose .*/Dose $dose NumberOfImplants $count/" \
    -e "s/^HSTFile\[.*/HSTFile[ P. ]/" \
    -e "s/^ShowHisto1D .*/ShowHisto1D Off/" "$example" >"$work/$name.in"
}

# Rp, dRp (nm) over the bins above 1e15 at/cm^3, and x(1e16), of a depth profile.
moments() {
  awk 'NF >= 2 && $1 !~ /#/ { n++; x[n] = $1; c[n] = $2 }
    function mean3(i,   s, k) {
      s = c[i]; k = 1
      if (i > 1) { s += c[i - 1]; k++ }
      if (i < n) { s += c[i + 1]; k++ }
      return s / k
    }
    END {
      s = 0; m = 0
      for (i = 1; i <= n; i++) if (c[i] > 1e15) { s += c[i]; m += c[i] * x[i] }
      m /= s; v = 0
      for (i = 1; i <= n; i++) if (c[i] > 1e15) v += c[i] * (x[i] - m) ^ 2
      v = sqrt(v / s)
      best = 0
      for (i = 1; i <= n; i++) if (mean3(i) > best) { best = mean3(i); top = i }
      # One ion in a bin gives the profile its least concentration above 0: where that
      # lies above 1e16, the profile runs out of ions before it could fall to 1e16.
      least = best
      for (i = 1; i <= n; i++) if (c[i] > 0 && c[i] < least) least = c[i]
      depth = sprintf("> %.0f", x[n])
      for (i = top; i <= n; i++) if (mean3(i) < 1e16) {
        depth = sprintf(least > 1e16 ? "> %.0f" : "%.0f", x[i])
        break
      }
      printf "%.1f %.1f %s\n", m, v, depth
    }' "$1"
}

boron=$ions
arsenic=$((ions * 2 / 3))
# name | ion line | energy | tilt | twist | dose | ions | measured Rp, dRp, x(1e16)
cases=(
  "B35_0deg_1e13|Atom B 5 11.009 519|35000|0|0|1e13|$boron|225.2|91.2|454"
  "B80_0deg_8e15|Atom B 5 11.009 519|80000|0|0|8e15|$boron|320.8|82.4|> 802"
  "As100_8_30_1e13|Atom As 33 74.922 282|100000|8|30|1e13|$arsenic|74.0|41.6|> 297"
)

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(git rev-parse --short HEAD), $slaves slaves, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "# settings of $example: oxide to $(awk '/^XMin 0 XMax/ { print $4 }' "$example") A, $(grep -E '^Divergence' "$example")"
printf '%-17s %7s %26s %26s %18s\n' implant ions "measured Rp/dRp/x(1e16)" "simulated Rp/dRp/x(1e16)" "Rp, dRp off (%)"
for entry in "${cases[@]}"; do
  IFS='|' read -r name atom energy tha phi dose count mRp mdRp mx <<<"$entry"
  implant "$name" "$atom" "$energy" "$tha" "$phi" "$dose" "$count"
  mkdir -p "$work/$name"
  mv "$work/$name.in" "$work/$name/"
  echo "localhost $slaves" >"$work/$name/load"
  pvm_start "$work/$name" "$build"
  if ! (cd "$work/$name" && "$build/kestrane" "$name.in" </dev/null >run.out 2>&1); then
    echo "validate_sims: the run of $name failed:" >&2
    tail -20 "$work/$name/run.out" >&2
    exit 1
  fi
  pvm_stop
  read -r Rp dRp x <<<"$(moments "$work/$name/D$name.in/P.01_01")"
  off=$(awk -v a="$Rp" -v b="$mRp" -v c="$dRp" -v d="$mdRp" \
    'BEGIN { printf "%+.1f, %+.1f", 100 * (a - b) / b, 100 * (c - d) / d }')
  printf '%-17s %7s %26s %26s %18s\n' "$name" "$count" "$mRp / $mdRp / $mx" "$Rp / $dRp / $x" "$off"
done
