#!/usr/bin/env bash
# Kills kelvaro-cli with SIGKILL while it copies a rewritten file over the
# original, and checks what the next start leaves: every file must hold
# either its original bytes or the complete result, never a mix, once
# `kelvaro-cli recover` has run; no work file and no replace record may be
# left; and after a run made with --backup, `kelvaro-cli undo` must give the
# original back.
#
# For each case (an operation on one of the generated inputs) the result is
# first made by an uninterrupted run, which also times the run and the copy.
# Then four kinds of trials, each on fresh copies and with its own
# XDG_STATE_HOME, XDG_DATA_HOME and tmp folders:
#   aimed   the recovery folder is polled for the record of the copy over a
#           chosen target; SIGKILL follows after a random part of the copy's
#           calibrated length
#   random  SIGKILL at a random moment of the run
#   backup  an aimed kill of a run made with --backup, then recover, then undo
#   twice   an aimed kill, then the recover that finishes it is killed in its
#           own copy, then recover again
# A kill "landed in the copy" when the killed run left a record behind.
#
# usage: bench/kill_campaign.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  where kelvaro-cli was built (default: build)
#   WORK_DIR   scratch folder (default: /tmp/kelvaro-kills); about 8 GB are
#              needed; the inputs are kept there between calls, the rest is
#              removed at the end unless KEEP=1
# Settings (environment):
#   AIMED=40         aimed kills per case (SORT_AIMED=8 for sort, which
#                    takes a quarter of a minute a run)
#   RANDOM_KILLS=6   random kills per case (SORT_RANDOM=2)
#   BACKUP_KILLS=5   backup trials per case (SORT_BACKUP=2)
#   TWICE_KILLS=5    twice trials per case (SORT_TWICE=1)
#   OPS="reverse dedupe ..."   the operations to try (default: all of them)
#   SEED=n           for $RANDOM, so that a campaign can be run again
#   KEEP=1           leave the references (each target's old bytes and the
#                    result of the uninterrupted run) on disk
# A trial that shows a fault keeps its folder as WORK_DIR/fault-N (at most
# 5) and prints what it found; the exit status is 1 when any fault was seen.
#
# Needs bash 5, python3, cmp and GNU coreutils.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${2:-/tmp/kelvaro-kills}
cli=$build/src/cli/kelvaro-cli
aimed=${AIMED:-40}
random_kills=${RANDOM_KILLS:-6}
backup_kills=${BACKUP_KILLS:-5}
sort_aimed=${SORT_AIMED:-8}
sort_random=${SORT_RANDOM:-2}
sort_backup=${SORT_BACKUP:-2}
twice_kills=${TWICE_KILLS:-5}
sort_twice=${SORT_TWICE:-1}
ops=${OPS:-reverse dedupe sort decorate insert replace delete-columns delete-lines split merge}
RANDOM=${SEED:-$$}

for tool in python3 cmp; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "no kelvaro-cli in $build/src/cli" >&2; exit 1; }

mkdir -p "$work/gen"
work=$(cd "$work" && pwd)
gen=$work/gen
shopt -s nullglob

# The inputs: 200 MB of ASCII; 200 MB of ASCII with one line in five in
# Chinese (code page 936); 150 MB of Chinese in UTF-8 with one line in five
# in ASCII; 200 MB of numbered lines, each twice in a row, for dedupe to
# halve. All with CR LF.
make_inputs() {
  [ -s "$gen/dupes.txt" ] && return
  echo "making the inputs in $gen" >&2
  python3 - "$here" "$gen" <<'EOF'
import random, sys
sys.path.insert(0, sys.argv[1])
import generate_texts as g
out = sys.argv[2]
rng = random.Random(7)
ascii_pool = [g.line(rng, "ascii").encode() for _ in range(100000)]
hanzi_pool = [g.line(rng, "gbk") for _ in range(100000)]
gbk_pool = [t.encode("gbk") for t in hanzi_pool]
utf8_pool = [t.encode("utf-8") for t in hanzi_pool]

def write(name, size_mb, lines):
    target = size_mb * 1024 * 1024
    written = 0
    with open(f"{out}/{name}.txt.tmp", "wb") as f:
        while written < target:
            data = b"".join(line + b"\r\n" for line in lines(10000))
            f.write(data)
            written += len(data)

def mix(main, other, share):
    return lambda n: [rng.choice(other) if rng.random() < share else rng.choice(main)
                      for _ in range(n)]

counter = [0]
def numbered(n):
    lines = []
    for _ in range(n // 2):
        counter[0] += 1
        text = rng.choice(gbk_pool) if rng.random() < 0.2 else rng.choice(ascii_pool)
        lines += [b"%09d " % counter[0] + text] * 2
    return lines

write("ascii", 200, lambda n: rng.choices(ascii_pool, k=n))
write("mixed", 200, mix(ascii_pool, gbk_pool, 0.2))
write("utf8", 150, mix(utf8_pool, ascii_pool, 0.2))
write("dupes", 200, numbered)
EOF
  [ $? = 0 ] || { echo "making the inputs failed" >&2; exit 1; }
  for name in ascii mixed utf8 dupes; do mv "$gen/$name.txt.tmp" "$gen/$name.txt"; done
  printf 'INSERTED LINE\r\n' >"$gen/insert_content.txt"
  # merge's sources, 100 MB each, cut at a line end.
  head -c 100000000 "$gen/ascii.txt" | sed -n '$!p' >"$gen/merge1.txt"
  head -c 100000000 "$gen/mixed.txt" | sed -n '$!p' >"$gen/merge2.txt"
}

# --- The cases ------------------------------------------------------------
# A case is OPERATION:INPUT. For each: case_prepare DIR lays out the files of
# one trial in DIR, case_args DIR prints the arguments (one a line), and
# case_targets prints the files the run rewrites, relative to DIR.

cases_of() {
  case $1 in
    reverse) echo reverse:ascii reverse:utf8 ;;
    dedupe) echo dedupe:dupes ;;
    sort) echo sort:utf8 ;;
    decorate) echo decorate:ascii decorate:utf8 ;;
    insert) echo insert:mixed insert:utf8 ;;
    replace) echo replace:ascii replace:mixed ;;
    delete-columns) echo delete-columns:mixed delete-columns:utf8 ;;
    delete-lines) echo delete-lines:ascii delete-lines:utf8 ;;
    split) echo split:ascii ;;
    merge) echo merge:ascii ;;
    *) echo "unknown operation: $1" >&2; exit 2 ;;
  esac
}

case_prepare() {  # case dir
  local op=${1%%:*} input=${1#*:} dir=$2
  case $op in
    split)
      mkdir -p "$dir/out"
      cp "$gen/$input.txt" "$dir/src.txt"
      cp "$work/ref/old-pieces/"* "$dir/out/"
      ;;
    merge)
      # The output of an earlier merge, overwritten in place.
      cp "$gen/utf8.txt" "$dir/all.txt"
      ;;
    *) cp "$gen/$input.txt" "$dir/file.txt" ;;
  esac
}

case_args() {  # case dir
  local op=${1%%:*} dir=$2
  printf '%s\n' "$op"
  case $op in
    # Each setting makes the operation change every line, or move it.
    decorate) printf '%s\n' 'txtLineHead=H:' ;;
    insert) printf '%s\n' OptInsert=0 "txtAppendFile=$gen/insert_content.txt" ;;
    replace) printf '%s\n' 'CmbReplaceN=所有' txtReplaceOld=a txtReplaceNew=A ;;
    delete-columns) printf '%s\n' OptDelColumnMode=0 txtColumn1=1 txtColumn2=3 ;;
    delete-lines) printf '%s\n' OptDelLine=1 txtDelLinesStart=1 txtDelLinesEnd=1 ;;
    sort) printf '%s\n' OptOrder=0 ;;
    split) printf '%s\n' OptSplitMode=1 txtSplitFilesCount=3 OptNewName=0 "txtSplitOutDir=$dir/out/" ;;
    merge) printf '%s\n' "txtUniteFile=$dir/all.txt" ;;
  esac
  printf '%s\n' --
  case $op in
    split) printf '%s\n' "$dir/src.txt" ;;
    merge) printf '%s\n' "$gen/merge1.txt" "$gen/merge2.txt" ;;
    *) printf '%s\n' "$dir/file.txt" ;;
  esac
}

case_targets() {  # case
  case ${1%%:*} in
    split) echo out/src-1.txt out/src-2.txt out/src-3.txt ;;
    merge) echo all.txt ;;
    *) echo file.txt ;;
  esac
}

# The pieces a split of the UTF-8 input leaves: the old outputs that the
# split trials overwrite.
make_old_pieces() {
  [ -s "$work/ref/old-pieces/src-3.txt" ] && return
  rm -rf "$work/ref/old-pieces"
  local dir=$work/ref/old-split
  rm -rf "$dir"
  mkdir -p "$dir/out" "$dir/state" "$dir/data" "$dir/tmp"
  cp "$gen/utf8.txt" "$dir/src.txt"
  in_env "$dir" "$cli" split OptSplitMode=1 txtSplitFilesCount=3 OptNewName=0 \
    "txtSplitOutDir=$dir/out/" -- "$dir/src.txt" >/dev/null || { echo "old pieces failed" >&2; exit 1; }
  mv "$dir/out" "$work/ref/old-pieces"
  rm -rf "$dir"
}

# --- One run --------------------------------------------------------------

in_env() {  # dir command...: runs the command in the trial's own folders
  local dir=$1
  shift
  (cd "$dir" && exec env -u temp -u TMPDIR XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/data" \
    tmp="$dir/tmp" "$@")
}

now_us() { echo "${EPOCHREALTIME/./}"; }

exec {pause_fd}<> <(:)
pause_us() {  # microseconds, without starting a process
  local us=$1
  ((us > 0)) || return 0
  printf -v secs '%d.%06d' $((us / 1000000)) $((us % 1000000))
  read -r -t "$secs" -u "$pause_fd"
  return 0
}

random_below() {  # n: a number in [0, n)
  local n=$1
  ((n > 0)) || { echo 0; return; }
  echo $(((RANDOM * 32768 + RANDOM) % n))
}

# Set by start_run and watch_run.
run_pid=
run_rc=
seen_us=      # when the watched record first showed, since the start
gone_us=      # when it last went
killed_at_us=
record_text=

start_run() {  # dir backup(0|1) case
  local dir=$1 backup=$2 kase=$3
  local -a args
  mapfile -t args < <(case_args "$kase" "$dir")
  if [ "$backup" = 1 ]; then args=(--backup "${args[@]}"); fi
  start_cli "$dir" run.out "${args[@]}"
}

start_cli() {  # dir output_name args...
  local dir=$1 out=$2
  shift 2
  # exec all the way down, so that $! is kelvaro-cli itself.
  (cd "$dir" && exec env -u temp -u TMPDIR XDG_STATE_HOME="$dir/state" \
    XDG_DATA_HOME="$dir/data" tmp="$dir/tmp" "$cli" "$@") >"$dir/$out" 2>&1 &
  run_pid=$!
}

# Whether a record in the trial's recovery folder, other than the one named
# by $old_record, names `target` (absolute); sets record_text to it.
old_record=
record_for() {  # dir target
  local f text
  for f in "$1/state/Kelvaro/recovery/replace-"*; do
    [ "$f" = "$old_record" ] && continue
    text=
    IFS= read -r -d '' text 2>/dev/null <"$f"
    if [[ $text == *$'\n'"$2"$'\n'end$'\n' ]]; then
      record_text=$text
      return 0
    fi
  done
  return 1
}

# Follows the run: mode "watch" only times when the record of `target` shows
# and goes; "aim" kills after `delay` µs once it shows; "at" kills `delay` µs
# after the start. `quiet_us`: until then the folder is looked at every 2 ms
# only (sort spends a quarter of a minute before its copy).
watch_run() {  # dir mode target delay quiet_us
  local dir=$1 mode=$2 target=$3 delay=$4 quiet_us=$5
  local start t
  start=$(now_us)
  seen_us= gone_us= killed_at_us= record_text=
  local deadline=$((start + 600000000))
  while kill -0 "$run_pid" 2>/dev/null; do
    t=$(($(now_us) - start))
    if [ "$mode" = at ]; then
      if ((t >= delay)); then
        kill -KILL "$run_pid" 2>/dev/null && killed_at_us=$t
        break
      fi
      pause_us $(((delay - t) < 2000 ? (delay - t) : 2000))
      continue
    fi
    if record_for "$dir" "$dir/$target"; then
      [ -n "$seen_us" ] || seen_us=$t
      if [ "$mode" = aim ]; then
        pause_us "$delay"
        kill -KILL "$run_pid" 2>/dev/null && killed_at_us=$(($(now_us) - start))
        break
      fi
    elif [ -n "$seen_us" ] && [ -z "$gone_us" ]; then
      gone_us=$t
    fi
    ((t < quiet_us)) && pause_us 2000
    ((start + t > deadline)) && { kill -KILL "$run_pid"; break; }
  done
  wait "$run_pid" 2>/dev/null
  run_rc=$?
  [ -n "$seen_us" ] && [ -z "$gone_us" ] && gone_us=$(($(now_us) - start))
  return 0
}

# --- Checks ---------------------------------------------------------------

# What a target holds: "old", "new" or "torn" (or "missing").
state_of() {  # dir kase target
  local path=$1/$3 ref=$work/ref/${2/:/-}
  [ -e "$path" ] || { echo missing; return; }
  if cmp -s "$path" "$ref/new/$3"; then echo new
  elif cmp -s "$path" "$ref/old/$3"; then echo old
  else echo torn
  fi
}

states_of() {  # dir kase: "target=state ..." for every target
  local t line=
  for t in $(case_targets "$2"); do line+="$t=$(state_of "$1" "$2" "$t") "; done
  echo "${line% }"
}

records_in() {  # dir
  local -a r=("$1/state/Kelvaro/recovery/replace-"* "$1/state/Kelvaro/recovery/new-"*)
  echo ${#r[@]}
}

work_files_in() {  # dir
  local -a w=("$1/tmp/"* "$1/tmp/".??*)
  echo ${#w[@]}
}

# --- Results --------------------------------------------------------------

declare -A n_aimed n_random n_landed n_torn_before n_torn_after n_unfinished n_work_left \
  n_records_left n_recover_failed n_backup n_undo_failed n_missed n_twice
faults=0
kept_faults=0

fault() {  # dir kase what...
  local dir=$1 kase=$2
  shift 2
  faults=$((faults + 1))
  {
    echo "FAULT in $kase: $*"
    echo "  run exit $run_rc, killed at ${killed_at_us:-never} µs (record seen at ${seen_us:-never} µs)"
    [ -n "$record_text" ] && printf '  record:\n%s\n' "$record_text" | sed 's/^/    /'
    echo "  run output: $(tr '\n' ' ' <"$dir/run.out")"
    [ -f "$dir/killed-recover.out" ] && echo "  killed recover's output: $(tr '\n' ' ' <"$dir/killed-recover.out")"
    [ -f "$dir/recover.out" ] && echo "  recover output: $(tr '\n' ' ' <"$dir/recover.out")"
    [ -f "$dir/undo.out" ] && echo "  undo output: $(tr '\n' ' ' <"$dir/undo.out")"
    echo "  tmp: $(ls -la "$dir/tmp" | tail -n +4 | tr '\n' ';')"
    echo "  recovery folder: $(ls -la "$dir/state/Kelvaro/recovery" 2>/dev/null | tail -n +4 | tr '\n' ';')"
  } | tee -a "$work/faults.log" >&2
  if ((kept_faults < 5)); then
    kept_faults=$((kept_faults + 1))
    cp -a "$dir" "$work/fault-$kept_faults"
    echo "  kept as $work/fault-$kept_faults" | tee -a "$work/faults.log" >&2
  fi
}

# The reference of a case: the old bytes of each target, the result of an
# uninterrupted run, how long the run takes and how long the copy over the
# first target lasts.
declare -A run_us copy_us record_us
make_reference() {  # kase
  local kase=$1 ref=$work/ref/${1/:/-} dir=$work/trial t
  local -a targets
  read -r -a targets <<<"$(case_targets "$kase")"
  rm -rf "$dir" "$ref"
  mkdir -p "$dir/state" "$dir/data" "$dir/tmp" "$ref/old" "$ref/new"
  case_prepare "$kase" "$dir"
  for t in "${targets[@]}"; do
    mkdir -p "$(dirname "$ref/old/$t")" "$(dirname "$ref/new/$t")"
    cp "$dir/$t" "$ref/old/$t"
  done
  local start end
  start=$(now_us)
  start_run "$dir" 0 "$kase"
  watch_run "$dir" watch "${targets[-1]}" 0 0
  end=$(now_us)
  if [ "$run_rc" != 0 ] || [ -z "$seen_us" ]; then
    echo "the uninterrupted $kase failed (exit $run_rc, record seen: ${seen_us:-no}):" >&2
    cat "$dir/run.out" >&2
    exit 1
  fi
  for t in "${targets[@]}"; do
    cp "$dir/$t" "$ref/new/$t"
    if cmp -s "$ref/old/$t" "$ref/new/$t"; then
      echo "$kase does not change $t: no use for the campaign" >&2
      exit 1
    fi
  done
  run_us[$kase]=$((end - start))
  record_us[$kase]=$seen_us
  copy_us[$kase]=$((gone_us - seen_us))
  # Timed once more: the shorter copy keeps the aimed kills inside it on a
  # machine that was busy during one of the two.
  rm -rf "$dir"
  mkdir -p "$dir/state" "$dir/data" "$dir/tmp"
  case_prepare "$kase" "$dir"
  start_run "$dir" 0 "$kase"
  watch_run "$dir" watch "${targets[-1]}" 0 0
  if [ "$run_rc" = 0 ] && [ -n "$seen_us" ] && ((gone_us - seen_us < copy_us[$kase])); then
    copy_us[$kase]=$((gone_us - seen_us))
  fi
  printf '%-22s run %6d ms, copy over %s %4d ms (from %d ms)\n' "$kase" \
    $((run_us[$kase] / 1000)) "${targets[-1]}" $((copy_us[$kase] / 1000)) $((seen_us / 1000)) >&2
}

trial() {  # kase kind(aimed|random|backup|twice)
  local kase=$1 kind=$2 op=${1%%:*} dir=$work/trial
  local -a targets
  read -r -a targets <<<"$(case_targets "$kase")"
  rm -rf "$dir"
  mkdir -p "$dir/state" "$dir/data" "$dir/tmp"
  case_prepare "$kase" "$dir"
  rm -f "$dir/recover.out" "$dir/undo.out" "$dir/killed-recover.out"
  old_record=

  local backup=0 target=${targets[$(random_below ${#targets[@]})]}
  [ "$kind" = backup ] && backup=1
  start_run "$dir" "$backup" "$kase"
  if [ "$kind" = random ]; then
    watch_run "$dir" at "$target" "$(random_below $((run_us[$kase] * 11 / 10)))" 0
  else
    # Spread over the copy, and a little past its calibrated end.
    local quiet=0
    ((record_us[$kase] > 3000000)) && quiet=$((record_us[$kase] * 8 / 10))
    watch_run "$dir" aim "$target" "$(random_below $((copy_us[$kase] * 11 / 10 + 1)))" "$quiet"
  fi

  if [ -z "$killed_at_us" ] || [ "$run_rc" != 137 ]; then
    n_missed[$op]=$((${n_missed[$op]:-0} + 1))
    # The copy was shorter than its calibration (a busy machine then): the
    # next aimed kills come sooner.
    [ "$kind" = random ] || copy_us[$kase]=$((copy_us[$kase] * 3 / 4))
    [ "$run_rc" = 0 ] || [ "$run_rc" = 137 ] ||
      fault "$dir" "$kase" "the run exited $run_rc"
    return
  fi
  case $kind in
    aimed) n_aimed[$op]=$((${n_aimed[$op]:-0} + 1)) ;;
    random) n_random[$op]=$((${n_random[$op]:-0} + 1)) ;;
    backup) n_backup[$op]=$((${n_backup[$op]:-0} + 1)) ;;
    twice) n_aimed[$op]=$((${n_aimed[$op]:-0} + 1)) ;;
  esac

  # Which copy the kill interrupted, as the record left behind tells.
  local landed=0 rec_target=
  local -a left=("$dir/state/Kelvaro/recovery/replace-"*)
  if ((${#left[@]} > 0)); then
    landed=1
    n_landed[$op]=$((${n_landed[$op]:-0} + 1))
    IFS= read -r -d '' record_text <"${left[0]}"
    rec_target=$(printf '%s' "$record_text" | sed -n '5p')  # the target's path
  fi

  # The recovery that finishes it, killed in its own copy over the same file.
  local recover_rc= named=0
  if [ "$kind" = twice ] && ((landed)); then
    local first_record=$record_text
    old_record=${left[0]}
    start_cli "$dir" killed-recover.out recover
    watch_run "$dir" aim "${rec_target#"$dir/"}" "$(random_below $((copy_us[$kase] * 11 / 10 + 1)))" 0
    old_record=
    local -a both=("$dir/state/Kelvaro/recovery/replace-"*)
    if [ "$run_rc" = 137 ] && ((${#both[@]} > 1)); then
      n_twice[$op]=$((${n_twice[$op]:-0} + 1))
    elif [ "$run_rc" != 137 ]; then
      # It ended before the kill: its report is the one to check.
      recover_rc=$run_rc
      mv "$dir/killed-recover.out" "$dir/recover.out"
    elif ((${#both[@]} == 0)); then
      # Killed once its work was done, before it could tell: the next
      # recover has nothing left to name.
      named=1
    fi
    record_text=$first_record
  fi

  local before after
  before=$(states_of "$dir" "$kase")
  [[ $before == *torn* || $before == *missing* ]] && n_torn_before[$op]=$((${n_torn_before[$op]:-0} + 1))

  if [ -z "$recover_rc" ]; then
    in_env "$dir" "$cli" recover >"$dir/recover.out" 2>&1
    recover_rc=$?
  fi
  after=$(states_of "$dir" "$kase")
  local problems=()
  if [ "$recover_rc" != 0 ]; then
    n_recover_failed[$op]=$((${n_recover_failed[$op]:-0} + 1))
    problems+=("recover exited $recover_rc")
  fi
  if [[ $after == *torn* || $after == *missing* ]]; then
    n_torn_after[$op]=$((${n_torn_after[$op]:-0} + 1))
    problems+=("torn after recovery")
  fi
  if ((landed)); then
    local rel=${rec_target#"$dir/"}
    if [ "$(state_of "$dir" "$kase" "$rel")" != new ]; then
      n_unfinished[$op]=$((${n_unfinished[$op]:-0} + 1))
      problems+=("the interrupted copy over $rel was not finished")
    fi
    ((named)) || grep -qF "$rec_target" "$dir/recover.out" ||
      problems+=("recover did not name $rec_target")
  fi
  local work_left records_left
  work_left=$(work_files_in "$dir")
  records_left=$(records_in "$dir")
  if ((work_left > 0)); then
    n_work_left[$op]=$((${n_work_left[$op]:-0} + 1))
    problems+=("$work_left work file(s) left")
  fi
  if ((records_left > 0)); then
    n_records_left[$op]=$((${n_records_left[$op]:-0} + 1))
    problems+=("$records_left record(s) left")
  fi

  if [ "$kind" = backup ]; then
    in_env "$dir" "$cli" undo >"$dir/undo.out" 2>&1
    local undo_rc=$? restored
    restored=$(states_of "$dir" "$kase")
    if [[ $restored =~ =(new|torn|missing) ]]; then
      n_undo_failed[$op]=$((${n_undo_failed[$op]:-0} + 1))
      problems+=("undo (exit $undo_rc) left: $restored")
    fi
  fi
  if ((${#problems[@]} > 0)); then
    fault "$dir" "$kase" "${problems[*]}; before recovery: $before; after: $after"
  fi
}

# --- The campaign ---------------------------------------------------------

make_inputs
mkdir -p "$work/ref"
make_old_pieces
rm -f "$work/faults.log"
campaign_start=$(now_us)
for op in $ops; do
  for kase in $(cases_of "$op"); do make_reference "$kase"; done
done
for op in $ops; do
  read -r -a kases <<<"$(cases_of "$op")"
  a=$aimed r=$random_kills b=$backup_kills w=$twice_kills
  [ "$op" = sort ] && a=$sort_aimed r=$sort_random b=$sort_backup w=$sort_twice
  i=0
  for ((k = 0; k < a; ++k)); do trial "${kases[$((i++ % ${#kases[@]}))]}" aimed; done
  for ((k = 0; k < r; ++k)); do trial "${kases[$((i++ % ${#kases[@]}))]}" random; done
  for ((k = 0; k < b; ++k)); do trial "${kases[$((i++ % ${#kases[@]}))]}" backup; done
  for ((k = 0; k < w; ++k)); do trial "${kases[$((i++ % ${#kases[@]}))]}" twice; done
  echo "$op: done after $((($(now_us) - campaign_start) / 1000000)) s" >&2
done
rm -rf "$work/trial"

row() { printf '%-15s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s\n' "$@"; }
echo
row "operation" "aimed" "random" "landed" "torn<" "torn>" "unfin" "work" "record" "recov" "backup" "undo" "recov" "missed"
row "" "kills" "kills" "in cp" "recov" "recov" "ished" "left" "left" "fail" "kills" "fail" "kills" ""
tot=(0 0 0 0 0 0 0 0 0 0 0 0 0)
for op in $ops; do
  vals=("${n_aimed[$op]:-0}" "${n_random[$op]:-0}" "${n_landed[$op]:-0}" "${n_torn_before[$op]:-0}"
    "${n_torn_after[$op]:-0}" "${n_unfinished[$op]:-0}" "${n_work_left[$op]:-0}"
    "${n_records_left[$op]:-0}" "${n_recover_failed[$op]:-0}" "${n_backup[$op]:-0}"
    "${n_undo_failed[$op]:-0}" "${n_twice[$op]:-0}" "${n_missed[$op]:-0}")
  row "$op" "${vals[@]}"
  for i in "${!vals[@]}"; do tot[i]=$((tot[i] + vals[i])); done
done
row "total" "${tot[@]}"
echo
echo "aimed kills include the twice trials' first kills; landed in cp: the killed run left"
echo "its replace record (backup trials included); torn: a file neither its original bytes"
echo "nor the complete result; unfinished: the interrupted copy was not the complete result"
echo "after recover; recov kills: recoveries killed in their own copy (twice trials);"
echo "missed: the run ended before the kill. Campaign: $((($(now_us) - campaign_start) / 1000000)) s, $faults fault(s)."
[ "${KEEP:-0}" = 1 ] || rm -rf "$work/ref"
((faults == 0))
