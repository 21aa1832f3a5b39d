#!/usr/bin/env bash
# Cost per megabyte and peak memory of every kelvaro-cli operation as the file
# grows: each operation, on GBK (code page 936), UTF-8 and UTF-16LE files of
# 50, 200 and 800 MB, one timed run each, one table row each (MB: the file's
# own size; UTF-16LE of the same Chinese text is a quarter smaller). "flat" on the
# largest size compares its MB/s with the smallest size's and says "SLOWER"
# when it is more than 20 % below it.
#
# usage: bench/size_sweep.sh [sweep|limit|spill] [BUILD_DIR] [WORK_DIR]
#   sweep  the table above (default)
#   limit  each operation once on a 1 GB file under a 512 MB address-space
#          limit (prlimit --as); a run that fails there is run again under a
#          512 MB memory cgroup (systemd-run --scope -p MemoryMax) where one
#          can be made, since an address-space limit also counts mapped files
#   spill  one dedupe of a file of distinct lines four times the memory
#          budget it is given (KELVARO_MEMORY_BUDGET, default 64M here); the
#          result must be the input itself
#   BUILD_DIR  where kelvaro-cli was built (default: build), best a release build
#   WORK_DIR   inputs and outputs (default /tmp/kelvaro-sweep); the sweep needs
#              about 8 GB, limit about 5 GB
#   SIZES="50 200 800"  KINDS="gbk utf8 utf16le"  OPS="dedupe sort ..."  narrow
#   the sweep; CPUS=0-3 the processors the runs are pinned to.
#
# The operations are the ones kelvaro-cli itself lists, so a new one shows up
# here as a row without settings until it is given a job below. The
# peak memory is the child's maximum resident set, from /usr/bin/time.
set -euo pipefail

mode=${1:-sweep}
case $mode in sweep | limit | spill) shift || true ;; *) mode=sweep ;; esac
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${2:-/tmp/kelvaro-sweep}
cli=$build/src/cli/kelvaro-cli
cpus=${CPUS:-0-3}

for tool in python3 iconv taskset prlimit; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing: /usr/bin/time (Debian: apt-get install time)" >&2; exit 1; }
[ -x "$cli" ] || { echo "no kelvaro-cli in $build/src/cli" >&2; exit 1; }

mkdir -p "$work"
cd "$work"

# KIND SIZE_MB: the input's name, made on first use. UTF-16LE is the UTF-8
# text converted, with its mark, so its size is about two thirds more.
input() {
  local kind=$1 size=$2 name=$1_$2.txt
  if [ ! -s "$name" ]; then
    if [ "$kind" = utf16le ]; then
      local source
      source=$(input utf8 "$size")
      { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$source"; } >"$name.part"
      mv "$name.part" "$name"
    else
      python3 "$here/generate_texts.py" "$kind" "$size" "$name.part" 1
      mv "$name.part" "$name"
    fi
  fi
  echo "$name"
}

printf 'inserted line\r\n' >insert.txt

# The jobs of an operation, one a line: a label and the settings a user would
# give it. The keyword "，" is in about a third of the generated lines.
jobs_of() {
  case $1 in
    split) echo "split OptSplitMode=0 txtLines=100000 txtSplitOutDir=$work/split_out OptNewName=2" ;;
    merge) echo "merge txtUniteFile=$work/merged.txt" ;;
    delete-lines)
      echo "delete-lines:keyword OptDelLine=0 txtDelKey=， TxtDelLineKeyCount=1"
      echo "delete-lines:last-N OptDelLine=5 txtDelLastLine=100000" ;;
    find) echo "find txtSearchKey=， txtSearchCount=1" ;;
    dedupe) echo "dedupe" ;;
    sort) echo "sort OptOrder=0" ;;
    decorate) echo "decorate txtLineHead=[ txtLineTail=]" ;;
    insert) echo "insert txtAppendFile=$work/insert.txt OptInsert=2 txtAppendLine=0" ;;
    replace) echo "replace CmbReplaceN=所有 txtReplaceOld=， txtReplaceNew=," ;;
    delete-columns) echo "delete-columns OptDelColumnMode=0 txtColumn1=1 txtColumn2=3" ;;
    count) echo "count txtCount=$work/report.htm ChkCount=01234" ;;
    common) echo "common txtIntersectOutput=$work/common.txt" ;;
    reverse) echo "reverse" ;;
    *) echo "$1 -" ;;
  esac
}

operations() {
  "$cli" --complete '' | grep -v -e '^-' -e '^undo$' -e '^recover$'
}

# Each run works on a fresh copy, since most operations rewrite their file.
# Common lines gets the copy twice (a second name for it), so it reads twice
# the size and its MB/s counts both.
prepare() {  # SOURCE OPERATION -> the file arguments
  rm -rf split_out merged.txt common.txt report.htm find.out w.txt w2.txt
  mkdir split_out
  cp "$1" w.txt
  sync w.txt
  if [ "$2" = common ]; then
    ln w.txt w2.txt
    echo "w.txt w2.txt"
  else
    echo "w.txt"
  fi
}

# run LIMIT_PREFIX... -- ARGS...: runs kelvaro-cli, sets seconds, peak_mb, rc.
run() {
  local prefix=()
  while [ "$1" != -- ]; do prefix+=("$1"); shift; done
  shift
  rc=0
  "${prefix[@]}" /usr/bin/time -f '%e %M' -o time.out taskset -c "$cpus" "$cli" "$@" \
    >find.out 2>run.err || rc=$?
  read -r seconds peak_kb < <(tail -n 1 time.out)
  peak_mb=$((peak_kb / 1024))
}

# What a failed run said: kelvaro-cli prints its messages on standard output,
# the usage errors on standard error.
why() {
  { tail -n 3 find.out; head -c 200 run.err; } | tr '\n' ' ' | cut -c 1-200
}

sweep() {
  local sizes kinds ops
  read -ra sizes <<<"${SIZES:-50 200 800}"
  read -ra kinds <<<"${KINDS:-gbk utf8 utf16le}"
  read -ra ops <<<"${OPS:-$(operations | tr '\n' ' ')}"
  printf '%-22s %-8s %7s %9s %9s %9s  %s\n' operation kind MB seconds MB/s peak_MB flat
  for op in "${ops[@]}"; do
    while read -r label settings; do
      for kind in "${kinds[@]}"; do
        local first_rate=
        for size in "${sizes[@]}"; do
          local source files bytes rate flat=
          source=$(input "$kind" "$size")
          if [ "$settings" = - ]; then
            printf '%-22s %-8s %7s   no job settings in size_sweep.sh\n' "$label" "$kind" "$size"
            continue
          fi
          files=$(prepare "$source" "$op")
          # shellcheck disable=SC2086 # files is a word list
          bytes=$(cat $files | wc -c)
          # shellcheck disable=SC2086 # settings and files are word lists
          run -- "$op" $settings $files
          if [ "$rc" != 0 ]; then
            printf '%-22s %-8s %7s   exit %s: %s\n' "$label" "$kind" "$size" "$rc" "$(why)"
            continue
          fi
          rate=$(python3 -c "print(f'{$bytes / 1048576 / max($seconds, 0.01):.1f}')")
          if [ -z "$first_rate" ]; then
            first_rate=$rate
          elif [ "$size" = "${sizes[-1]}" ]; then
            flat=$(python3 -c "r = $rate / $first_rate; print('ok' if r >= 0.8 else f'SLOWER {(1 - r) * 100:.0f} %')")
          fi
          printf '%-22s %-8s %7s %9s %9s %9s  %s\n' "$label" "$kind" "$(($(wc -c <"$source") >> 20))" \
            "$seconds" "$rate" "$peak_mb" "$flat"
        done
      done
    done < <(jobs_of "$op")
  done
}

# Whether a memory cgroup of 512 MB can be made for a run.
have_cgroup() {
  systemd-run --quiet --scope -p MemoryMax=512M true >/dev/null 2>&1
}

limit() {
  local kinds ops cgroup=no
  read -ra kinds <<<"${KINDS:-gbk utf8 utf16le}"
  read -ra ops <<<"${OPS:-$(operations | tr '\n' ' ')}"
  have_cgroup && cgroup=yes
  echo "address-space limit 512 MB on 1 GB files; memory cgroup available: $cgroup"
  printf '%-22s %-8s %9s %9s  %s\n' operation kind seconds peak_MB result
  for op in "${ops[@]}"; do
    while read -r label settings; do
      [ "$settings" = - ] && { echo "$label: no job settings in size_sweep.sh"; continue; }
      for kind in "${kinds[@]}"; do
        local source files
        source=$(input "$kind" 1024)
        files=$(prepare "$source" "$op")
        # shellcheck disable=SC2086
        run prlimit --as=$((512 << 20)) -- "$op" $settings $files
        if [ "$rc" = 0 ]; then
          printf '%-22s %-8s %9s %9s  %s\n' "$label" "$kind" "$seconds" "$peak_mb" "ok under prlimit --as"
          continue
        fi
        printf '%-22s %-8s %9s %9s  %s\n' "$label" "$kind" "$seconds" "$peak_mb" \
          "exit $rc under prlimit --as: $(why)"
        if [ "$cgroup" = yes ]; then
          files=$(prepare "$source" "$op")
          # shellcheck disable=SC2086
          run systemd-run --quiet --scope -p MemoryMax=512M -p MemorySwapMax=0 -- "$op" $settings $files
          printf '%-22s %-8s %9s %9s  %s\n' "$label" "$kind" "$seconds" "$peak_mb" "exit $rc under MemoryMax=512M"
        fi
      done
    done < <(jobs_of "$op")
  done
}

spill() {
  local budget=${KELVARO_MEMORY_BUDGET:-64M} megabytes
  megabytes=$(python3 -c "
s = '$budget'; m = {'k': 1 / 1024, 'm': 1, 'g': 1024}.get(s[-1].lower())
print(int((float(s[:-1]) * m if m else int(s) / 1048576) * 4))")
  if [ ! -s "distinct_$megabytes.txt" ]; then
    # Distinct lines in no order a hash would like: a multiplicative walk.
    python3 - "$megabytes" "distinct_$megabytes.txt" <<'EOF'
import sys
target, out = int(sys.argv[1]) << 20, sys.argv[2]
n, written, i = 2 ** 31 - 1, 0, 0
with open(out, "wb") as f:
    while written < target:
        chunk = "".join(f"record {(k * 48271) % n:010d} of the distinct lines\r\n"
                        for k in range(i, i + 100000)).encode()
        i += 100000
        f.write(chunk)
        written += len(chunk)
EOF
  fi
  prepare "distinct_$megabytes.txt" dedupe >/dev/null
  KELVARO_MEMORY_BUDGET=$budget run -- dedupe w.txt
  local same=no
  cmp -s w.txt "distinct_$megabytes.txt" && same=yes
  printf 'dedupe of %s MB of distinct lines (%s lines), budget %s: exit %s, %s s, peak %s MB, output equals input: %s\n' \
    "$megabytes" "$(wc -l <"distinct_$megabytes.txt")" "$budget" "$rc" "$seconds" "$peak_mb" "$same"
  [ "$rc" = 0 ] || why
}

"$mode"
rm -rf split_out merged.txt common.txt report.htm find.out w.txt w2.txt run.err time.out
