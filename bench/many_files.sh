#!/usr/bin/env bash
# Per-file cost of a replace over many small files: COUNTS (default 1,000,
# 10,000 and 100,000) files of 1 KB in nested folders (100 files a folder, 10
# folders a level), "a" -> "b" through ONE kelvaro-cli call, against
# `find ... -print0 | xargs -0 sed -i s/a/b/g` over a copy of the same tree.
#
# usage: bench/many_files.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  where kelvaro-cli was built (default: build), best a release build
#   WORK_DIR   the trees (default /tmp/kelvaro-many-files; 100,000 files take
#              about 450 MB with their folders)
#   COUNTS="1000 10000 100000"  PAIRS=5 (paired runs per row, one more not
#   counted first)  CPUS=2-5 (the processors the runs are pinned to)
#   BACKUP=1 also times `kelvaro-cli --backup` against the same sed pipeline
#
# Each pair is a kelvaro run then a sed run, each over a fresh copy of the
# tree made before its clock starts; the ratio is taken pair by pair and the
# median printed, with the median seconds of each side and kelvaro's
# microseconds per file. "flat" compares the largest count's time per file
# with the smallest's. Both tools write each file anew every run: a -> b and
# then b -> a on the next run is not needed, since each run gets a fresh tree.
# The runs use a state, data and temp folder of their own under WORK_DIR, so
# the user's own recovery records and backups are not touched.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${2:-/tmp/kelvaro-many-files}
cli=$build/src/cli/kelvaro-cli
counts=${COUNTS:-1000 10000 100000}
pairs=${PAIRS:-5}
cpus=${CPUS:-2-5}

for tool in python3 taskset find xargs sed; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "missing: $cli (build it first)" >&2; exit 1; }

mkdir -p "$work"
export XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data TMPDIR=$work/tmp
mkdir -p "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$TMPDIR"
chmod 700 "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$TMPDIR"

# A 1 KB file of short lines with an "a" in most of them, nested so that a
# folder holds at most 100 files.
make_tree() {
  python3 - "$1" "$2" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
line = b"alpha beta gamma delta %06d\n"
for i in range(count):
    folder = os.path.join(root, *("d%d" % ((i // 100 // 10 ** k) % 10) for k in range(3)))
    os.makedirs(folder, exist_ok=True)
    body = b"".join(line % (i + j) for j in range(37))[:1024]
    with open(os.path.join(folder, "f%06d.txt" % i), "wb") as f:
        f.write(body)
EOF
}

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# One call with every file: relative names and a larger stack (the kernel
# gives arguments a quarter of it) keep 100,000 names within what exec takes.
run_kelvaro() {  # tree, extra option
  (
    cd "$1"
    ulimit -s 262144
    local -a files
    mapfile -d '' files < <(find . -type f -print0)
    local start
    start=$(now)
    taskset -c "$cpus" "$cli" ${2:+"$2"} replace txtReplaceOld=a txtReplaceNew=b CmbReplaceN=所有 \
      -- "${files[@]}" >/dev/null 2>&1 || echo "kelvaro-cli failed in $1" >&2
    echo "$start $(now)" | awk '{printf "%.4f\n", $2 - $1}'
  )
}

run_sed() {
  local start
  start=$(now)
  taskset -c "$cpus" sh -c 'find "$1" -type f -print0 | xargs -0 sed -i s/a/b/g' sh "$1"
  echo "$start $(now)" | awk '{printf "%.4f\n", $2 - $1}'
}

row() {  # count, extra kelvaro option
  local count=$1 option=$2 pristine=$work/pristine-$1 tree=$work/tree
  [ -d "$pristine" ] || make_tree "$pristine" "$count"
  local k s ratios=() ks=() ss=()
  for ((i = 0; i <= pairs; i++)); do
    rm -rf "$tree" && cp -a "$pristine" "$tree"
    k=$(run_kelvaro "$tree" "$option")
    rm -rf "$tree" && cp -a "$pristine" "$tree"
    s=$(run_sed "$tree")
    ((i == 0)) && continue
    ks+=("$k") ss+=("$s") ratios+=("$(awk -v a="$k" -v b="$s" 'BEGIN {printf "%.3f", a / b}')")
  done
  rm -rf "$tree" "$XDG_DATA_HOME/Kelvaro/backups"
  local km sm rm
  km=$(printf '%s\n' "${ks[@]}" | median)
  sm=$(printf '%s\n' "${ss[@]}" | median)
  rm=$(printf '%s\n' "${ratios[@]}" | median)
  printf '%-8s %-9s %10.3f %10.3f %8.2f %10.1f\n' "$count" "${option:-plain}" "$km" "$sm" "$rm" \
    "$(awk -v t="$km" -v n="$count" 'BEGIN {print t / n * 1e6}')"
  echo "$km $count" >>"$work/per-file-${option:-plain}"
}

printf '%-8s %-9s %10s %10s %8s %10s\n' files run kelvaro_s sed_s ratio us/file
for option in "" ${BACKUP:+--backup}; do
  rm -f "$work/per-file-${option:-plain}"
  for count in $counts; do row "$count" "$option"; done
  awk 'NR == 1 {first = $1 / $2} {last = $1 / $2}
       END {printf "flat: largest count %.2fx the smallest per file%s\n", last / first,
            (last / first > 1.2) ? " SLOWER" : ""}' "$work/per-file-${option:-plain}"
done
