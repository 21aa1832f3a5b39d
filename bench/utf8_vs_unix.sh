#!/usr/bin/env bash
# The line jobs on UTF-8 against the Unix tool a user would pick for them,
# and against the same job on the same text in code page 936 (GBK): delete
# empty lines, replace every occurrence, add a head and a tail to each line,
# and find the lines holding a keyword exactly once. The files hold 200 MB
# of Chinese lines with CR LF (generate_texts.py), a tenth of them empty, in
# the page cache. Before timing, each job's output is checked against the
# tool's, so both do the same work.
#
# usage: bench/utf8_vs_unix.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  where kelvaro-cli was built (default: build), best a release build
#   WORK_DIR   inputs are made and kept there (default /tmp/kelvaro-bench-utf8)
#   RUNS=n     timed runs per command (default 5)
#
# Needs hyperfine, python3, mawk, grep, sed and iconv.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${2:-/tmp/kelvaro-bench-utf8}
runs=${RUNS:-5}
cli=$build/src/cli/kelvaro-cli

for tool in hyperfine python3 mawk grep sed iconv; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no kelvaro-cli in $build/src/cli" >&2; exit 1; }
mkdir -p "$work"
cd "$work"

if [ ! -s utf8.txt ]; then
  python3 "$here/generate_texts.py" utf8 180 lines.txt 1
  # Every tenth line emptied, so that deleting empty lines has work to do.
  awk 'NR % 10 == 0 { print "\r"; next } { print }' lines.txt >utf8.txt
  rm lines.txt
fi
[ -s gbk.txt ] || iconv -f UTF-8 -t GBK utf8.txt >gbk.txt

key='，'
# job NAME -> the kelvaro-cli arguments, and the tool's in-place command.
kelvaro_args() {
  case $1 in
    empty) echo "delete-lines OptDelLine=2" ;;
    replace) echo "replace CmbReplaceN=所有 txtReplaceOld=$key txtReplaceNew=,," ;;
    decorate) echo "decorate OptLineHeader=0 txtLineHead=» txtLineTail=«" ;;
    find) echo "find txtSearchKey=$key txtSearchCount=1" ;;
  esac
}
tool_command() {  # NAME FILE
  case $1 in
    empty) printf '%s\n' "sed -i '/^\\r\$/d' $2" ;;
    replace) echo "sed -i 's/$key/,,/g' $2" ;;
    decorate) printf '%s\n' "sed -i 's/^/»/; s/\\r\$/«\\r/' $2" ;;
    find) echo "mawk -v k=$key 'index(\$0, k) { if (split(\$0, a, k) == 2) c++ } END { print c + 0 }' $2" ;;
  esac
}

# The outputs agree before anything is timed; find is checked by its count.
check() {
  local name=$1
  if [ "$name" = find ]; then
    local k t
    # shellcheck disable=SC2046  # the arguments are words on purpose
    k=$($cli $(kelvaro_args find) utf8.txt | tail -n 1 | tr -dc 0-9)
    t=$(eval "$(tool_command find utf8.txt)")
    [ "$k" = "$t" ] || { echo "find: kelvaro-cli counts $k, mawk $t" >&2; exit 1; }
    return
  fi
  cp utf8.txt k.txt
  cp utf8.txt t.txt
  # shellcheck disable=SC2046  # the arguments are words on purpose
  $cli $(kelvaro_args "$name") k.txt >/dev/null
  eval "$(tool_command "$name" t.txt)"
  # A final CR LF leaves a last, empty piece, which a whole-text rewrite
  # keeps (and decorates) but sed never sees.
  [ "$name" = decorate ] && printf '»«' >>t.txt
  cmp -s k.txt t.txt || cmp -s k.txt <(head -c -2 t.txt) ||
    { echo "$name: kelvaro-cli and sed wrote different files" >&2; exit 1; }
}

ratio() {  # JSON -> mean(0) mean(1) and their ratio
  python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, b = r[0]["mean"], r[1]["mean"]
print("%.3f %.3f %.2f" % (a, b, a / b))' "$1"
}

printf '%-10s %28s %28s\n' job "UTF-8 ÷ tool (s, s, ratio)" "UTF-8 ÷ GBK (s, s, ratio)"
for name in empty replace decorate find; do
  check "$name"
  if [ "$name" = find ]; then prepare=true; a=utf8.txt; b=gbk.txt; else
    prepare="cp utf8.txt k.txt; cp utf8.txt t.txt; cp gbk.txt g.txt"
    a=k.txt
    b=g.txt
  fi
  [ "$name" = find ] && t=utf8.txt || t=t.txt
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
    --export-json tool.json "$cli $(kelvaro_args "$name") $a" "$(tool_command "$name" "$t")" >/dev/null
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "$prepare" \
    --export-json gbk.json "$cli $(kelvaro_args "$name") $a" "$cli $(kelvaro_args "$name") $b" >/dev/null
  printf '%-10s %28s %28s\n' "$name" "$(ratio tool.json)" "$(ratio gbk.json)"
done
rm -f k.txt t.txt g.txt tool.json gbk.json
