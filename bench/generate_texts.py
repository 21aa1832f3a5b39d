#!/usr/bin/env python3
"""Writes the benchmark inputs: lines of ASCII, of Chinese in code page 936
and of Chinese in UTF-8, all with CR LF, of about the size asked for.

usage: generate_texts.py KIND SIZE_MB OUT [SEED]
  KIND  ascii | gbk | utf8

Lines are drawn from one pool of distinct lines, the same for every seed, so
that files made with different seeds share most of their lines.
"""
import random
import sys

WORDS = ["alpha", "beta", "gamma", "delta", "error", "warning", "info", "user",
         "request", "12345", "2024-05-01", "GET", "/index.html", "200", "404",
         "timeout", "ok", "value=17", "id:883", "done"]
# Common characters of GB2312, so that every one has a code in code page 936.
HANZI = [chr(c) for c in range(0x4E00, 0x9FA6)]
PUNCT = ["，", "。", "：", "、", "1", "2", "a", " "]


def line(rng, kind):
    if kind == "ascii":
        return " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 12)))
    n = rng.randint(4, 40)
    return "".join(rng.choice(HANZI) if rng.random() < 0.85 else rng.choice(PUNCT)
                   for _ in range(n))


def main():
    kind, size_mb, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    pool_size = 200000
    encoding = {"ascii": "ascii", "gbk": "gbk", "utf8": "utf-8"}[kind]
    target = int(size_mb * 1024 * 1024)
    pool_rng = random.Random(12345)
    pool = [line(pool_rng, kind).encode(encoding) for _ in range(pool_size)]
    rng = random.Random(seed)
    written = 0
    with open(out, "wb") as f:
        while written < target:
            data = b"\r\n".join(rng.choices(pool, k=10000)) + b"\r\n"
            f.write(data)
            written += len(data)


if __name__ == "__main__":
    main()
