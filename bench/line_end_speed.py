#!/usr/bin/env python3
"""Times every operation of kelvaro-cli on the same text twice, once with its
lines ended by CR LF and once by LF, and prints the ratio LF / CR LF of each:
keeping a file's own line ends must cost nothing, so every ratio should stay
within 1.05.

usage: bench/line_end_speed.py [--cli PATH] [--work DIR] [--size MB] [--runs N]
                               [--kinds gbk,utf8,utf16le] [--only NAME]
  --cli    kelvaro-cli to time (default: build/src/cli/kelvaro-cli beside
           this folder), best a release build
  --work   where the inputs are made and kept between calls (default:
           /tmp/kelvaro-line-end-bench)
  --size   megabytes of text per input file (default 100: a run then takes
           a few tenths of a second; the inputs take about 1.5 GB)
  --runs   timed runs per side (default 5), after one untimed
  --kinds  encodings to try: gbk, utf8 (the whole-text path of most
           operations), utf8bom, utf16le, utf16be (default gbk,utf8,utf16le)
  --only   time only the cases whose name holds NAME

The runs of the two sides alternate (LF, CR LF, LF, ...), so a machine that
drifts weighs on both alike. Each run starts from a fresh copy of its inputs
in a folder of its own, with TMPDIR, XDG_STATE_HOME and XDG_DATA_HOME there;
the copy is not timed. Each run's CPU time (user + system, of the process
and its children) is taken from the kernel's accounting; the figure quoted
is the median of the ratios pair by pair, with the medians of both sides'
wall times beside it. Inputs come from bench/generate_texts.py (lines of
Chinese drawn from one pool, so that the two inputs share many); the LF twin
is the same text with every CR LF made LF. It runs on any build: on one that
still writes CR LF into LF files the figures mean nothing.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# name, arguments; "{two}" stands for a second input of the same kind and
# line end, for the operations that take several files.
CASES = [
    ("reverse", ["reverse"]),
    ("dedupe", ["dedupe"]),
    ("sort", ["sort", "OptOrder=0"]),
    ("delete-lines range", ["delete-lines", "OptDelLine=1", "txtDelLinesStart=2",
                            "txtDelLinesEnd=1000"]),
    ("delete-lines empty", ["delete-lines", "OptDelLine=2"]),
    ("delete-lines blank", ["delete-lines", "OptDelLine=3", "ChkSpecialChar=01"]),
    ("delete-lines length", ["delete-lines", "OptDelLine=4", "txtDelLinebyLength=20",
                             "CmbDelLineByLength=0"]),
    ("delete-lines last", ["delete-lines", "OptDelLine=5", "txtDelLastLine=1000"]),
    ("delete-lines in file", ["delete-lines", "OptDelLine=6", "txtDelLineInFile={list}"]),
    ("delete-lines keyword", ["delete-lines", "OptDelLine=0", "txtDelKey=error",
                              "TxtDelLineKeyCount=1", "CmbDelCondition=0"]),
    ("find", ["find", "txtSearchKey=error", "txtSearchCount=2", "ChkTxtCompare=0"]),
    ("decorate", ["decorate", "OptLineHeader=0", "txtLineHead=<", "txtLineTail=>"]),
    ("decorate numbered", ["decorate", "OptLineHeader=1", "CmbLineHeader=0",
                           "txtLineTail=;"]),
    ("insert at start", ["insert", "OptInsert=0", "txtAppendFile={list}"]),
    ("insert after line", ["insert", "OptInsert=1", "txtAppendLine=1000",
                           "txtAppendFile={list}"]),
    ("replace", ["replace", "txtReplaceOld=error", "txtReplaceNew=warning",
                 "CmbReplaceN=所有", "chkReplaceCompare=0"]),
    ("delete-columns", ["delete-columns", "OptDelColumnMode=0", "txtColumn1=2",
                        "txtColumn2=5"]),
    ("count", ["count", "txtCount=out/report.htm", "ChkCount=01234"]),
    ("split", ["split", "OptSplitMode=0", "txtLines=100000", "txtHeadLines=1",
               "txtSplitOutDir=out", "OptNewName=2"]),
    ("merge", ["merge", "txtUniteFile=out/merged.txt", "TxtUniteBlankLines=1", "{two}"]),
    ("common", ["common", "txtIntersectOutput=out/common.txt", "{two}"]),
]

ENCODINGS = {
    "gbk": ("gbk", b""),
    "utf8": ("utf-8", b""),
    "utf8bom": ("utf-8", b"\xef\xbb\xbf"),
    "utf16le": ("utf-16-le", b"\xff\xfe"),
    "utf16be": ("utf-16-be", b"\xfe\xff"),
}


def make_inputs(work, kind, size_mb):
    """in and two, each with CR LF and with LF, and the list file."""
    encoding, mark = ENCODINGS[kind]
    source = "gbk" if kind == "gbk" else "utf8"
    paths = {}
    for name, seed in (("in", 1), ("two", 2)):
        base = os.path.join(work, f"{source}_{name}_{size_mb}.crlf")
        if not os.path.exists(base):
            subprocess.run([sys.executable, os.path.join(HERE, "generate_texts.py"), source,
                            str(size_mb), base, str(seed)], check=True)
        for end in ("crlf", "lf"):
            path = os.path.join(work, f"{kind}_{name}_{size_mb}.{end}.txt")
            if not os.path.exists(path):
                with open(base, "rb") as f:
                    data = f.read()
                if end == "lf":
                    data = data.replace(b"\r\n", b"\n")
                if kind not in ("gbk", "utf8"):
                    data = mark + data.decode("gbk" if source == "gbk" else "utf-8").encode(
                        encoding)
                with open(path + ".part", "wb") as f:
                    f.write(data)
                os.replace(path + ".part", path)
            paths[(name, end)] = path
    for end in ("crlf", "lf"):
        sep = "\r\n" if end == "crlf" else "\n"
        path = os.path.join(work, f"{kind}_list.{end}.txt")
        with open(path, "wb") as f:
            f.write(ENCODINGS[kind][1] + sep.join(["error", "插入的一行", "ok"]).encode(
                ENCODINGS[kind][0]))
        paths[("list", end)] = path
    return paths


def run_once(cli, args, inputs, end, folder):
    """One run from fresh inputs; its CPU seconds and wall seconds."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "out"))
    for sub in ("tmp", "state", "data"):
        os.makedirs(os.path.join(folder, "." + sub))
    shutil.copyfile(inputs[("in", end)], os.path.join(folder, "in.txt"))
    files = ["in.txt"]
    argv = [cli]
    for a in args:
        if a == "{two}":
            shutil.copyfile(inputs[("two", end)], os.path.join(folder, "two.txt"))
            files.append("two.txt")
        else:
            argv.append(a.replace("{list}", inputs[("list", end)]))
    env = dict(os.environ, TMPDIR=os.path.join(folder, ".tmp"),
               XDG_STATE_HOME=os.path.join(folder, ".state"),
               XDG_DATA_HOME=os.path.join(folder, ".data"))
    with open(os.path.join(folder, ".stdout"), "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(argv + ["--"] + files, cwd=folder, env=env, stdout=out,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        with open(os.path.join(folder, ".stdout"), "rb") as f:
            sys.exit(f"{' '.join(argv)} exited {process.returncode}: "
                     f"{f.read()[:500].decode(errors='replace')}")
    return usage.ru_utime + usage.ru_stime, wall


def main():
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("--cli", default=os.path.join(HERE, "..", "build", "src", "cli",
                                                      "kelvaro-cli"))
    parser.add_argument("--work", default="/tmp/kelvaro-line-end-bench")
    parser.add_argument("--size", type=int, default=100)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--kinds", default="gbk,utf8,utf16le")
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    cli = os.path.abspath(options.cli)
    if not os.access(cli, os.X_OK):
        sys.exit(f"no kelvaro-cli at {cli}")
    os.makedirs(options.work, exist_ok=True)
    folder = os.path.join(options.work, "run")
    print(f"{'case':<24} {'kind':<8} {'CPU LF/CRLF':>11} {'wall LF':>9} {'wall CRLF':>9}")
    over = []
    for kind in options.kinds.split(","):
        if kind not in ENCODINGS:
            sys.exit(f"unknown kind {kind}")
        inputs = make_inputs(options.work, kind, options.size)
        for name, args in CASES:
            if options.only not in name:
                continue
            for end in ("lf", "crlf"):
                run_once(cli, args, inputs, end, folder)  # untimed
            ratios, walls = [], {"lf": [], "crlf": []}
            for _ in range(options.runs):
                cpu = {}
                for end in ("lf", "crlf"):
                    cpu[end], wall = run_once(cli, args, inputs, end, folder)
                    walls[end].append(wall)
                ratios.append(cpu["lf"] / max(cpu["crlf"], 1e-6))
            ratio = statistics.median(ratios)
            flag = "  over 1.05" if ratio > 1.05 else ""
            print(f"{name:<24} {kind:<8} {ratio:>11.3f} {statistics.median(walls['lf']):>8.3f}s "
                  f"{statistics.median(walls['crlf']):>8.3f}s{flag}", flush=True)
            if flag:
                over.append(f"{name} {kind}")
    shutil.rmtree(folder, ignore_errors=True)
    print(f"{len(over)} over 1.05" + (": " + ", ".join(over) if over else ""))
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
