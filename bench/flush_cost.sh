#!/usr/bin/env bash
# What putting a rewrite on the disk costs: the same `kelvaro-cli replace`
# over one 200 MB file, with flushing (the default) and with KELVARO_FSYNC=0,
# in pairs taken in turn (flushed, unflushed, flushed, ...), so that a drift
# of the machine's speed weighs on both sides alike. Each run rewrites the
# whole file (a replace of "alpha" by "alpha" still writes it), and the file
# stays in the page cache between runs, so what differs is the waiting for
# the disk. Each side rewrites a copy of its own: an unflushed run leaves its
# bytes for the kernel to write later, and on a shared file the next flushed
# run would wait for them too.
#
# Prints each pair's wall seconds and their ratio, then the medians.
#
# usage: bench/flush_cost.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  where kelvaro-cli was built (default: build)
#   WORK_DIR   scratch folder on the file system to measure (default:
#              /tmp/kelvaro-flush-cost); the input is kept there between
#              calls, the rest is made anew
# Settings (environment):
#   PAIRS=7    counted pairs, after one pair that is not counted
#   MB=200     size of the input
#
# Needs bash, python3, awk and GNU coreutils.
set -euo pipefail

build=$(realpath "${1:-build}")
work=${2:-/tmp/kelvaro-flush-cost}
pairs=${PAIRS:-7}
mb=${MB:-200}
cli="$build/src/cli/kelvaro-cli"
[ -x "$cli" ] || { echo "no kelvaro-cli in $build/src/cli" >&2; exit 2; }

mkdir -p "$work"
input="$work/input-${mb}mb.txt"
if [ ! -f "$input" ]; then
  python3 - "$input" "$mb" <<'EOF'
import random, sys
random.seed(7)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu".split()
limit = int(sys.argv[2]) * 1000 * 1000
with open(sys.argv[1], "w") as out:
    written = 0
    while written < limit:
        line = " ".join(random.choice(words) for _ in range(random.randint(3, 14))) + "\n"
        out.write(line)
        written += len(line)
EOF
fi
# Every run gets state, data and work folders of the bench's own.
rm -rf "$work/state" "$work/data" "$work/tmp"
mkdir -p "$work/state" "$work/data" "$work/tmp"
cp "$input" "$work/target-1.txt"
cp "$input" "$work/target-0.txt"
sync

# Wall seconds of one rewrite, KELVARO_FSYNC set to $1.
run() {
  local start end
  start=$(date +%s%N)
  env KELVARO_FSYNC="$1" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" \
    TMPDIR="$work/tmp" tmp="$work/tmp" \
    "$cli" replace CmbReplaceN=0 txtReplaceOld=alpha txtReplaceNew=alpha "$work/target-$1.txt" \
    >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }'
}

run 1 >/dev/null
run 0 >/dev/null
results=$(mktemp)
trap 'rm -f "$results"' EXIT
printf '%-6s %10s %10s %7s\n' pair flushed unflushed ratio
for ((i = 1; i <= pairs; i++)); do
  flushed=$(run 1)
  unflushed=$(run 0)
  echo "$flushed $unflushed" >>"$results"
  printf '%-6s %10s %10s %7s\n' "$i" "$flushed" "$unflushed" \
    "$(awk -v a="$flushed" -v b="$unflushed" 'BEGIN { printf "%.2f", a / b }')"
done
python3 - "$results" <<'EOF'
import statistics, sys
rows = [tuple(map(float, line.split())) for line in open(sys.argv[1])]
flushed = statistics.median(r[0] for r in rows)
unflushed = statistics.median(r[1] for r in rows)
ratio = statistics.median(r[0] / r[1] for r in rows)
print(f"median  {flushed:10.3f} {unflushed:10.3f} {ratio:7.2f}  (ratio: median of the pairs' ratios)")
EOF
