#!/usr/bin/env bash
# Runs every operation, with a few typical settings each, through two builds
# of kelvaro-cli on the same files and reports every byte that differs: the
# files each run leaves, what it prints, and its exit status. The files are
# of every encoding (code page 936, UTF-8 with and without mark, UTF-16LE and
# UTF-16BE with their marks), their lines end in CR LF, and they do not end
# with a line end: on such files a build that keeps each file's own line
# ends must give what a build from before gave, byte for byte.
#
# usage: bench/line_end_compat.sh OLD_CLI NEW_CLI
#   OLD_CLI, NEW_CLI  the two kelvaro-cli binaries
#   KEEP=1            keep the work folder (its path is printed)
#
# Each run starts in a folder of its own, at the same path for both builds
# (messages name the files), with TMPDIR, XDG_STATE_HOME and XDG_DATA_HOME in
# the script's own temp folder. Needs python3, diff and cmp. Exit status 0
# when nothing differs, 1 when something does, 2 on a usage error.
set -euo pipefail

if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
old_cli=$(realpath "$1")
new_cli=$(realpath "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/line-end-compat.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  echo "work folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/fixtures"

# The fixtures, encoded here by Python's own codecs; every text holds
# Chinese, so that none is taken for code page 936 by being ASCII alone.
# Beside them, the files of the line stream's fuzz corpus that are CR LF
# files without a final line end.
python3 - "$work/fixtures" "$here/../tests/fuzz/corpus/line_stream_fuzz" <<'EOF'
import os
import random
import sys

out = sys.argv[1]
rng = random.Random(23)
pool = ["甲行", "乙 行", "", "  ", "丙\t三列,a,b,c", "第一行 alpha", "中文 error 404",
        "a,b,c,d,e", "数值=17", "最后一行", "重复", "重复", "\t", "x"]
texts = {
    # Duplicates, empty and blank lines, columns and tabs.
    "small": "甲行\r\n乙 行\r\n\r\n甲行\r\n  \r\n丙\t三列,a,b\r\n最后一行",
    # A lone LF and a CR inside lines, after the first CR LF.
    "mixed": "第一行\r\n第二\n行\r\n中文 a\r\r\n \r\n第二\n行\r\nend",
    "one_line": "只有一行，没有换行",
    "long": "\r\n".join(rng.choice(pool) + str(rng.randrange(40)) for _ in range(3000)),
    # Lines common with "long", for the operations that take two files.
    "other": "\r\n".join(rng.choice(pool) + str(rng.randrange(40)) for _ in range(500)),
}
kinds = {
    "gbk": lambda t: t.encode("gbk"),
    "utf8": lambda t: t.encode("utf-8"),
    "utf8bom": lambda t: b"\xef\xbb\xbf" + t.encode("utf-8"),
    "utf16le": lambda t: b"\xff\xfe" + t.encode("utf-16-le"),
    "utf16be": lambda t: b"\xfe\xff" + t.encode("utf-16-be"),
}
for name, text in texts.items():
    assert not text.endswith("\r\n") and not text.endswith("\n")
    for kind, encode in kinds.items():
        with open(f"{out}/{name}.{kind}.txt", "wb") as f:
            f.write(encode(text))

# A corpus input is an options byte (its low bits the form), a count byte,
# that many read sizes, then the file.
forms = {0: ("gbk", b"\n", b"\r"), 1: ("utf16le", b"\n\0", b"\r\0"),
         2: ("utf16be", b"\0\n", b"\0\r"), 3: ("utf8", b"\n", b"\r")}
corpus = sys.argv[2]
for name in sorted(os.listdir(corpus)):
    seed = open(os.path.join(corpus, name), "rb").read()
    if len(seed) < 2:
        continue
    kind, lf, cr = forms[seed[0] & 3]
    data = seed[2 + seed[1] % 16:]
    unit = len(lf)
    lfs = [at for at in range(0, len(data) - unit + 1, unit) if data[at:at + unit] == lf]
    if not lfs or data[lfs[0] - unit:lfs[0]] != cr or data.endswith(lf):
        continue
    with open(f"{out}/corpus-{name}.{kind}.txt", "wb") as f:
        f.write(data)
EOF

# One case a line: the operation and its settings. In.txt is the file run
# on; two.txt (the fixture "other" in the same encoding) follows it where the
# operation takes several files; list.txt is the lines to delete;
# insert.txt (the fixture "one_line" in the same encoding) what insert puts
# in; out/ is an empty folder for outputs.
cases=$(cat <<'EOF'
reverse
dedupe
sort OptOrder=0
sort OptOrder=1
delete-lines OptDelLine=1 txtDelLinesStart=2 txtDelLinesEnd=4
delete-lines OptDelLine=2
delete-lines OptDelLine=3 ChkSpecialChar=01
delete-lines OptDelLine=4 txtDelLinebyLength=3 CmbDelLineByLength=0
delete-lines OptDelLine=4 txtDelLinebyLength=3 CmbDelLineByLength=1
delete-lines OptDelLine=5 txtDelLastLine=2
delete-lines OptDelLine=6 txtDelLineInFile=list.txt
delete-lines OptDelLine=0 txtDelKey=行 TxtDelLineKeyCount=1 CmbDelCondition=0
find txtSearchKey=行 txtSearchCount=1 ChkTxtCompare=0
find txtSearchKey=A txtSearchCount=1 ChkTxtCompare=1
decorate OptLineHeader=0 txtLineHead=< txtLineTail=>
decorate OptLineHeader=1 CmbLineHeader=0 txtLineTail=; ChkHeaderName=1
insert OptInsert=0 txtAppendFile=insert.txt
insert OptInsert=1 txtAppendLine=2 txtAppendFile=insert.txt
insert OptInsert=2 txtAppendFile=insert.txt
replace txtReplaceOld=行 txtReplaceNew=line CmbReplaceN=所有 chkReplaceCompare=0
replace txtReplaceOld=a txtReplaceNew= CmbReplaceN=1 chkReplaceCompare=1
delete-columns OptDelColumnMode=0 txtColumn1=2 txtColumn2=3
delete-columns OptDelColumnMode=2 txtDelColumnFlag=, txtColumn1=2
count txtCount=out/report.htm ChkCount=01234
split OptSplitMode=0 txtLines=2 txtSplitOutDir=out OptNewName=2
split OptSplitMode=0 txtLines=700 txtHeadLines=1 txtSplitOutDir=out OptNewName=0
split OptSplitMode=1 txtSplitFilesCount=3 txtSplitOutDir=out OptNewName=2
merge txtUniteFile=out/merged.txt TxtUniteBlankLines=0 @two
merge txtUniteFile=out/merged.txt TxtUniteBlankLines=2 @two
common txtIntersectOutput=out/common.txt @two
EOF
)

# run SIDE CLI FIXTURE CASE: the run's folder ends as $work/SIDE.
run() {
  local side=$1 cli=$2 fixture=$3 case=$4
  local dir=$work/run kind=${fixture#*.}
  rm -rf "$dir" "$work/$side"
  mkdir -p "$dir/out" "$work/tmp-$side" "$work/state-$side" "$work/data-$side"
  cp "$work/fixtures/$fixture" "$dir/in.txt"
  cp "$work/fixtures/one_line.$kind" "$dir/insert.txt"
  printf '甲行\r\n重复\r\n  ' >"$dir/list.txt"
  local -a words files=(in.txt)
  read -r -a words <<<"$case"
  local -a args=()
  for word in "${words[@]}"; do
    if [ "$word" = @two ]; then
      cp "$work/fixtures/other.$kind" "$dir/two.txt"
      files+=(two.txt)
    else
      args+=("$word")
    fi
  done
  (
    cd "$dir"
    set +e
    TMPDIR=$work/tmp-$side XDG_STATE_HOME=$work/state-$side XDG_DATA_HOME=$work/data-$side \
      "$cli" "${args[@]}" -- "${files[@]}" >"$dir/.stdout" 2>"$dir/.stderr" </dev/null
    echo $? >"$dir/.status"
  )
  mv "$dir" "$work/$side"
}

differ=0
total=0
for fixture_path in "$work"/fixtures/*.txt; do
  fixture=$(basename "$fixture_path")
  case $fixture in other.*) continue ;; esac
  while IFS= read -r case; do
    [ -n "$case" ] || continue
    total=$((total + 1))
    run old "$old_cli" "$fixture" "$case"
    run new "$new_cli" "$fixture" "$case"
    if ! report=$(diff -r "$work/old" "$work/new" 2>&1); then
      differ=$((differ + 1))
      echo "DIFFERS  $fixture  $case"
      (cd "$work/old" && find . -type f | sort) | while read -r f; do
        if [ ! -f "$work/new/$f" ]; then
          echo "    $f: only in the old run"
        elif ! cmp -s "$work/old/$f" "$work/new/$f"; then
          echo "    $f: $(cmp "$work/old/$f" "$work/new/$f" 2>&1 | head -1)" \
            "(sizes $(stat -c %s "$work/old/$f") and $(stat -c %s "$work/new/$f"))"
        fi
      done
      (cd "$work/new" && find . -type f | sort) | while read -r f; do
        [ -f "$work/old/$f" ] || echo "    $f: only in the new run"
      done
    elif [ "$(cat "$work/old/.status")" != 0 ]; then
      echo "same     $fixture  $case  (both exit $(cat "$work/old/.status"))"
    fi
  done <<<"$cases"
done
echo "$total runs compared, $differ differ"
[ "$differ" = 0 ]
