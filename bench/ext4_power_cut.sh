#!/usr/bin/env bash
# What a power cut leaves of a large rewrite on a real ext4 file system.
#
# An ext4 image is loop-mounted; a large text, and the state, data and work
# folders of the run, are put in it, and a replace that makes the text a
# little longer starts. The image file is copied at random moments during the
# run and after it: the copy holds what the loop device has received, and
# not what the file system inside still keeps in its page cache, so each copy
# is what a power cut at that moment would have left on the disk.
#
# A plain cp of the image reads it for a quarter of a second while the loop
# device goes on writing, and may then hold a later write but not an earlier
# one: a state no power cut leaves. So where mkfs.xfs is at hand the image
# lies in an XFS file system of its own (loop-mounted too) and each copy is a
# reflink (cp --reflink), which the file system makes at one instant; without
# it the copies are plain and the script says so. Then, for
# each copy in turn: e2fsck -fy, a loop mount at the same mount point and on
# the same loop device (the records name files by absolute path and by device
# and inode), `kelvaro-cli recover` with the same home, state, data and work
# folders, and a comparison of the text with the original and with the
# complete result (sha256).
#
# Prints a line per copy and the counts: original / complete / torn after
# recovery, and how many copies had a record or a work file left, before and
# after recovery. The exit status is 1 when any copy was torn after
# recovery.
#
# usage: bench/ext4_power_cut.sh [BUILD_DIR] [WORK_DIR]
#   BUILD_DIR  where kelvaro-cli was built (default: build)
#   WORK_DIR   scratch folder on a real disk (default: /tmp/kelvaro-ext4-cut);
#              about MB*2 + COPIES*MB*2.2 megabytes are needed
# Settings (environment):
#   MB=200          size of the text
#   DURING=6        copies at random moments of the run
#   AFTER=6         copies at random moments within SETTLE seconds after it,
#                   and one more at the end of those
#   SETTLE=40       (ext4 commits its journal every 5 s; the kernel writes
#                   dirty data back after 30 s)
# A copy of the image takes a quarter of a second or so, and copies are
# taken one after the other: on a fast disk most "during" copies fall after
# a run that short.
#   SEED=n          for $RANDOM
#   KELVARO_FSYNC   passed on to the run (0 turns its flushing off)
#
# Needs root (loop devices, mount), e2fsprogs (mkfs.ext4, e2fsck),
# util-linux (losetup), coreutils and python3 for the timing, and xfsprogs
# for copies made at one instant. Not for CI: it takes a few minutes and
# loop devices.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=${2:-/tmp/kelvaro-ext4-cut}
cli=$build/src/cli/kelvaro-cli
mb=${MB:-200}
during=${DURING:-6}
after=${AFTER:-6}
settle=${SETTLE:-40}
RANDOM=${SEED:-$$}

[ "$(id -u)" = 0 ] || { echo "skipped: needs root for loop mounts" >&2; exit 77; }
for tool in mkfs.ext4 e2fsck losetup mount umount sha256sum python3; do
  command -v "$tool" >/dev/null || { echo "skipped: missing $tool" >&2; exit 77; }
done
[ -x "$cli" ] || { echo "no kelvaro-cli in $build" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
mnt=$work/mnt
outer=$work/outer
mkdir -p "$mnt" "$outer"
dev=

cleanup() {
  mountpoint -q "$mnt" && umount "$mnt"
  [ -n "$dev" ] && losetup -d "$dev" 2>/dev/null
  rm -f "$work"/copy-*.img "$work/fs.img" "$work/original.txt" "$work/result.txt"
  rm -rf "$work/reference"
  if mountpoint -q "$outer"; then
    rm -f "$outer"/*.img
    umount "$outer"
  fi
  rm -f "$work/outer.img"
}
trap cleanup EXIT

now() { python3 -c 'import time; print(f"{time.monotonic():.3f}")'; }

# The run's folders under `root`, as the records will name them.
run_in() {
  local root=$1
  shift
  (cd "$root/files" && env HOME="$root/home" XDG_STATE_HOME="$root/state" \
    XDG_DATA_HOME="$root/data" TMPDIR="$root/tmp" tmp="$root/tmp" temp="$root/tmp" \
    "$cli" "$@")
}
make_folders() { mkdir -p "$1"/{home,state,data,tmp,files}; }

rewrite=(replace CmbReplaceN=所有 txtReplaceOld=abc txtReplaceNew=abcd big.txt)

# The text, and the complete result with the run's length, on the real disk.
echo "making a ${mb} MB text" >&2
rm -rf "$work/reference"
make_folders "$work/reference"
lines=$((mb * 1024 * 1024 / 34))
seq -f 'abc %010.0f 行内容 text line' 1 "$lines" > "$work/reference/files/big.txt"
original_sum=$(sha256sum < "$work/reference/files/big.txt" | cut -d' ' -f1)
cp "$work/reference/files/big.txt" "$work/original.txt"
start=$(now)
run_in "$work/reference" "${rewrite[@]}" >/dev/null || { echo "the reference run failed" >&2; exit 1; }
run_seconds=$(python3 -c "print(round($(now) - $start, 3))")
result_sum=$(sha256sum < "$work/reference/files/big.txt" | cut -d' ' -f1)
mv "$work/reference/files/big.txt" "$work/result.txt"
rm -rf "$work/reference"
echo "reference run: ${run_seconds} s" >&2

# The image: room for the text, its work file and the journal; and where its
# copies are made at one instant, a file system with room for them all.
image_mb=$((mb * 3 + 256))
copy=(cp --sparse=always)
image=$work/fs.img
if command -v mkfs.xfs >/dev/null; then
  rm -f "$work/outer.img"
  truncate -s $(((during + after + 3) * image_mb))M "$work/outer.img"
  mkfs.xfs -q -f -m reflink=1 "$work/outer.img" && mount -o loop "$work/outer.img" "$outer" &&
    copy=(cp --reflink=always) && image=$outer/fs.img
fi
[ "${copy[1]}" = --reflink=always ] ||
  echo "no XFS with reflinks (xfsprogs): each copy is read while the run writes" >&2
copies=$(dirname "$image")
rm -f "$image"
truncate -s "${image_mb}M" "$image"
mkfs.ext4 -q -F "$image"
dev=$(losetup -f --show "$image") || { echo "skipped: no loop device" >&2; exit 77; }
mount "$dev" "$mnt" || { echo "skipped: cannot mount $dev" >&2; exit 77; }
make_folders "$mnt"
cp "$work/original.txt" "$mnt/files/big.txt"
sync

# The moments, in seconds from the start of the run, in order.
moments=$(python3 - "$during" "$after" "$run_seconds" "$settle" "$RANDOM" <<'EOF'
import random, sys
during, after, run, settle, seed = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
random.seed(seed)
moments = [random.uniform(0, run) for _ in range(during)]
moments += [random.uniform(run, run + settle) for _ in range(after)]
moments.append(run + settle)  # what is left once the kernel has written everything back
print(" ".join(f"{m:.3f}" for m in sorted(moments)))
EOF
)

echo "rewriting in the image; copies at: $moments s" >&2
start=$(now)
run_in "$mnt" "${rewrite[@]}" >"$work/run.out" 2>&1 &
runner=$!
n=0
taken=()
for at in $moments; do
  python3 -c "import time; time.sleep(max(0.0, $start + $at - time.monotonic()))"
  n=$((n + 1))
  copied_at=$(python3 -c "print(round($(now) - $start, 3))")
  "${copy[@]}" "$image" "$copies/copy-$n.img"
  taken+=("$n:$copied_at")
done
wait "$runner"
run_status=$?
echo "the run in the image exited $run_status: $(tr '\n' ' ' < "$work/run.out")" >&2
umount "$mnt"
losetup -d "$dev"
loop=$dev
dev=

# What one mounted copy holds: "original", "complete" or "torn", and what the
# program left of its journal.
state_of() {
  local sum
  sum=$(sha256sum < "$mnt/files/big.txt" 2>/dev/null | cut -d' ' -f1)
  if [ "$sum" = "$original_sum" ]; then echo -n original
  elif [ "$sum" = "$result_sum" ]; then echo -n complete
  else
    # Which 16 MiB blocks hold the result's bytes, the original's, zeros.
    echo -n "torn($(python3 - "$mnt/files/big.txt" "$work/original.txt" "$work/result.txt" <<'EOF'
import sys
block = 16 << 20
new = old = zero = other = 0
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "rb") as o, open(sys.argv[3], "rb") as r:
    while chunk := f.read(block):
        at = f.tell() - len(chunk)
        o.seek(at)
        r.seek(at)
        if chunk == r.read(len(chunk)): new += 1
        elif chunk == o.read(len(chunk)): old += 1
        elif chunk.count(0) == len(chunk): zero += 1
        else: other += 1
print(f"new {new} old {old} zero {zero} mixed {other}", end="")
EOF
))"
  fi
  local records works
  records=$(find "$mnt/state" -name 'replace-*' 2>/dev/null | wc -l)
  works=$(find "$mnt/tmp" -maxdepth 1 -name '~tmp*' 2>/dev/null | wc -l)
  echo " records=$records work_files=$works"
}

declare -A count=([original]=0 [complete]=0 [torn]=0)
left_before=0
left_after=0
printf '%-5s %7s %5s  %-40s %-40s %s\n' copy "at (s)" fsck "before recover" "after recover" "recover"
for entry in "${taken[@]}"; do
  n=${entry%%:*}
  at=${entry#*:}
  copy_image=$copies/copy-$n.img
  e2fsck -fy "$copy_image" >"$work/fsck-$n.out" 2>&1
  fsck_status=$?
  if ! dev=$(losetup --show "$loop" "$copy_image" 2>/dev/null); then
    # Another loop user took the device: the device number in the records
    # then differs from the mounted one's.
    dev=$(losetup -f --show "$copy_image")
    echo "copy $n: on $dev instead of $loop" >&2
  fi
  mount "$dev" "$mnt"
  before=$(state_of)
  run_in "$mnt" recover >"$work/recover-$n.out" 2>&1
  recover_status=$?
  recover_out=$(tr '\n' ' ' < "$work/recover-$n.out")
  after_state=$(state_of)
  umount "$mnt"
  losetup -d "$dev"
  dev=
  rm -f "$copy_image"
  printf '%-5s %7s %5s  %-40s %-40s %s\n' "$n" "$at" "$fsck_status" "$before" "$after_state" \
    "exit $recover_status: $recover_out"
  kind=${after_state%% *}
  kind=${kind%%(*}
  count[$kind]=$((count[$kind] + 1))
  [[ $before == *"records=0 work_files=0" ]] || left_before=$((left_before + 1))
  [[ $after_state == *"records=0 work_files=0" ]] || left_after=$((left_after + 1))
done

echo
echo "after recovery: original ${count[original]} / complete ${count[complete]} / torn ${count[torn]}" \
  "of ${#taken[@]} copies"
echo "a record or work file was left in $left_before copies before recovery, in $left_after after it"
[ "${count[torn]}" = 0 ]
