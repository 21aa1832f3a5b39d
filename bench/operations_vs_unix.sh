#!/usr/bin/env bash
# Times kelvaro-cli's reverse, split, merge and common lines against the Unix
# tool a user would reach for, on files this script makes: 200 MB of ASCII
# lines, of Chinese in code page 936 (GBK) and of Chinese in UTF-8, all with
# CR LF. Prints one line per comparison with both means and their ratio.
#
# usage: bench/operations_vs_unix.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  where kelvaro-cli was built (default: build), best a release build
#   WORK_DIR   where the inputs are made and kept between runs (default:
#              /tmp/kelvaro-bench); about 4 GB are needed
#   RUNS=n     timed runs per command (default 5)
#
# Needs hyperfine, python3, gawk and iconv (Debian: apt-get install hyperfine
# gawk). The Unix tools are byte-blind, but LF is never part of a GBK
# character, so on ASCII and GBK they cut the same lines.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${2:-/tmp/kelvaro-bench}
runs=${RUNS:-5}
cli=$build/src/cli/kelvaro-cli

for tool in hyperfine python3 gawk iconv tac split; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no kelvaro-cli in $build/src/cli" >&2; exit 1; }

mkdir -p "$work"
cd "$work"

make_input() {  # kind size_mb name seed
  [ -s "$3" ] || python3 "$here/generate_texts.py" "$1" "$2" "$3" "$4"
}
for kind in ascii gbk utf8; do
  make_input "$kind" 200 "$kind.txt" 1
  for seed in 1 2 3; do make_input "$kind" 50 "${kind}50_$seed.txt" "$seed"; done
done
# The mixed merge: 100 MB of GBK, then 100 MB of UTF-16LE with its mark.
make_input gbk 100 mixed_gbk.txt 4
if [ ! -s mixed_utf16.txt ]; then
  make_input utf8 100 mixed_utf8.txt 5
  { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE mixed_utf8.txt; } > mixed_utf16.txt
fi
# A thousand small files holding the 150 MB of the three ASCII 50 MB files.
if [ ! -d small ]; then
  cat ascii50_1.txt ascii50_2.txt ascii50_3.txt > small.txt
  mkdir small
  split -n l/1000 -a 4 small.txt small/part
  rm small.txt
fi

results=()
# compare NAME PREPARE KELVARO_COMMAND TOOL_COMMAND
compare() {
  local name=$1 prepare=$2
  hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$prepare" \
    --export-json "$work/$name.json" "$3" "$4" >"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; exit 1; }
  results+=("$(python3 - "$work/$name.json" "$name" <<'EOF'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
k, t = r[0]["mean"], r[1]["mean"]
print(f"{sys.argv[2]:<28} kelvaro {k:7.3f} s   tool {t:7.3f} s   ratio {k / t:5.2f}")
EOF
)")
  echo "${results[-1]}"
}

for kind in ascii gbk utf8; do
  cp "$kind.txt" "reverse_$kind.txt"
  compare "reverse_$kind" "true" \
    "$cli reverse reverse_$kind.txt" "tac $kind.txt > tac_$kind.out"

  compare "split_$kind" "rm -rf out_k out_t; mkdir out_k out_t" \
    "$cli split OptSplitMode=0 txtLines=100000 txtSplitOutDir=out_k OptNewName=2 $kind.txt" \
    "split -l 100000 $kind.txt out_t/x"

  compare "split_header_$kind" "rm -rf out_k out_t; mkdir out_k out_t" \
    "$cli split OptSplitMode=0 txtLines=100000 txtHeadLines=1 txtSplitOutDir=out_k OptNewName=2 $kind.txt" \
    "tail -n +2 $kind.txt | split -l 100000 --filter='{ head -n 1 $kind.txt; cat; } > \$FILE' - out_t/x"

  compare "merge_$kind" "rm -f merged_k.txt" \
    "$cli merge txtUniteFile=merged_k.txt ${kind}50_1.txt ${kind}50_2.txt ${kind}50_3.txt" \
    "cat ${kind}50_1.txt ${kind}50_2.txt ${kind}50_3.txt > merged_t.txt"

  # Lines common to all three files, in the order of the last one.
  compare "common_$kind" "true" \
    "$cli common txtIntersectOutput=common_k.txt ${kind}50_1.txt ${kind}50_2.txt ${kind}50_3.txt" \
    "gawk 'FNR == 1 { n++ } { sub(/\r\$/, \"\") } n == 1 { c[\$0] = 1; next } (\$0 in c) && c[\$0] == n - 1 { c[\$0] = n; if (n == 3) print }' ${kind}50_1.txt ${kind}50_2.txt ${kind}50_3.txt > common_t.txt"
done

compare "merge_1000_small_files" "rm -f merged_k.txt" \
  "$cli merge txtUniteFile=merged_k.txt small/*" "cat small/* > merged_t.txt"

compare "merge_over_existing_output" "true" \
  "$cli merge txtUniteFile=merged_k.txt ascii50_1.txt ascii50_2.txt ascii50_3.txt" \
  "cat ascii50_1.txt ascii50_2.txt ascii50_3.txt > merged_t.txt"

compare "merge_gbk_and_utf16" "rm -f merged_k.txt" \
  "$cli merge txtUniteFile=merged_k.txt mixed_gbk.txt mixed_utf16.txt" \
  "{ printf '\357\273\277'; iconv -f GBK -t UTF-8 mixed_gbk.txt; printf '\r\n'; iconv -f UTF-16 -t UTF-8 mixed_utf16.txt; printf '\r\n'; } > merged_t.txt"

echo
echo "Summary (ratio = kelvaro-cli / tool, lower is better):"
printf '%s\n' "${results[@]}"
