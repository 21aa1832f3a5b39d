#!/usr/bin/env bash
# Find, delete lines and remove duplicates against the standard tools that do
# the same job, on files in the page cache. Usage: line_picking_vs_unix.sh CLI [DIR]
# Needs python3, gawk, mawk, grep, sed; DIR (default /tmp/kelvaro-bench) gets
# about 2 GB of data.
set -euo pipefail
cli=$1
dir=${2:-/tmp/kelvaro-bench}
mkdir -p "$dir"
cd "$dir"

if [ ! -f ascii.txt ]; then
  python3 - <<'PY'
import random
random.seed(1)
def write(path, make, target=200_000_000):
    with open(path, 'wb') as f:
        size = 0
        while size < target:
            chunk = make()
            f.write(chunk)
            size += len(chunk)
# ASCII lines drawn from 20 million keys: many repeats.
write('ascii.txt', lambda: ''.join('key%07d value %d\n' % (random.randrange(2000000), random.randrange(10)) for _ in range(100000)).encode())
words = '数据库上海北京天津重庆广州深圳杭州南京武汉成都西安苏州郑州长沙青岛大连厦门宁波无锡合肥福州济南'
def gbk():
    out = []
    for _ in range(50000):
        r = random.randrange(2000000)
        out.append(''.join(words[(r >> (3 * i)) % len(words)] for i in range(7)) + '记录%d' % (r % 10))
    return ('\n'.join(out) + '\n').encode('gbk')
write('gbk.txt', gbk)
# 30% empty lines; the others hold the keyword of the search.
write('sparse.txt', lambda: ''.join(('' if random.random() < 0.3 else 'line %d has some error text %d' % (random.randrange(10**6), random.randrange(100))) + '\n' for _ in range(100000)).encode())
PY
  sed 's/$/\r/' sparse.txt > sparse_crlf.txt
  shuf -n 21000 --random-source=sparse.txt sparse_crlf.txt > list.txt
  (printf '\xc3\xa9\n'; cat sparse.txt) > utf8.txt
  (printf '\xc3\xa9\n'; for i in 1 2 3 4 5; do cat sparse.txt; done) > utf8_1g.txt
fi

# Output goes to a file: GNU grep stops at the first match when it writes
# to /dev/null.
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > out.tmp; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
row() { printf '%-44s %8.2f s  %8.2f s  %6.2f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"; }
fresh() { cp "$1" w.txt; cat w.txt > /dev/null; }

printf '%-44s %10s  %10s  %6s\n' case kelvaro tool ratio
fresh ascii.txt; a=$(seconds "$cli" dedupe w.txt); b=$(seconds gawk '!seen[$0]++' ascii.txt); row "dedupe ascii vs gawk '!seen[\$0]++'" "$a" "$b"
b=$(seconds mawk '!seen[$0]++' ascii.txt); row "dedupe ascii vs mawk" "$a" "$b"
fresh gbk.txt; a=$(seconds "$cli" dedupe w.txt); b=$(seconds gawk '!seen[$0]++' gbk.txt); row "dedupe gbk vs gawk" "$a" "$b"
b=$(seconds mawk '!seen[$0]++' gbk.txt); row "dedupe gbk vs mawk" "$a" "$b"
k='error text 7'
a=$(seconds "$cli" find "txtSearchKey=$k" txtSearchCount=1 sparse.txt)
b=$(seconds grep -cF "$k" sparse.txt); row "find vs grep -cF" "$a" "$b"
b=$(seconds mawk -v k="$k" 'index($0,k){ if (split($0, a, k) == 2) c++ } END {print c+0}' sparse.txt); row "find vs exact-count mawk" "$a" "$b"
b=$(seconds gawk -v k="$k" 'index($0,k){ if (split($0, a, k) == 2) c++ } END {print c+0}' sparse.txt); row "find vs exact-count gawk" "$a" "$b"
fresh sparse.txt; a=$(seconds "$cli" delete-lines OptDelLine=2 w.txt); fresh sparse.txt; b=$(seconds sed -i '/^$/d' w.txt); row "empty lines (ansi) vs sed -i '/^\$/d'" "$a" "$b"
fresh utf8.txt; a=$(seconds "$cli" delete-lines OptDelLine=1 txtDelLinesStart=1000000 txtDelLinesEnd=2000000 w.txt); fresh utf8.txt; b=$(seconds sed -i '1000000,2000000d' w.txt); row "range 1e6-2e6 (utf-8, 200 MB) vs sed -i" "$a" "$b"
fresh utf8_1g.txt; a=$(seconds "$cli" delete-lines OptDelLine=1 txtDelLinesStart=10 txtDelLinesEnd=20 w.txt); fresh utf8_1g.txt; b=$(seconds sed -i '10,20d' w.txt); row "range 10-20 (utf-8, 1 GB) vs sed -i" "$a" "$b"
fresh sparse_crlf.txt; a=$(seconds "$cli" delete-lines OptDelLine=6 "txtDelLineInFile=$dir/list.txt" w.txt); b=$(seconds grep -vxFf list.txt sparse_crlf.txt); row "listed lines (21,000) vs grep -vxFf" "$a" "$b"
rm -f w.txt out.tmp
