#!/usr/bin/env python3
"""Python's re on the same inputs as regex_bench, for a side-by-side figure.

regex_bench writes its generated pages and patterns into a directory
(QUILLARK_BENCH_INPUTS, default ./bench-inputs); run it first, then:

    python3 bench/python_re.py [DIR] [--timeout SECONDS]

Each case does what the C++ benchmark of the same name does: GBK bytes in,
matches (or groups) out as GBK bytes. "with decode" includes turning the GBK
page into a str (the C++ figure always includes its conversion); "re only"
times the matching and the encoding of results alone. MB means 2**20 bytes,
as in Google Benchmark's bytes_per_second, and times are CPU times like
Google Benchmark's, so a busy machine skews both alike. A case that has not finished
after the time limit (the pages no match can be found in) is reported as
"> N s".
"""
import os
import re
import subprocess
import sys
import time

FLAGS = re.IGNORECASE | re.MULTILINE

CASES = [
    # name, pattern file, page file, kind
    ("BlockPattern/pc_1mb", "block_pattern.txt", "pc_1mb", "whole"),
    ("BlockPattern/pc_4mb", "block_pattern.txt", "pc_4mb", "whole"),
    ("BlockPattern/pc_1mb_nomatch", "block_pattern.txt", "pc_1mb_nomatch", "whole"),
    ("BlockPattern/pc_4mb_nomatch", "block_pattern.txt", "pc_4mb_nomatch", "whole"),
    ("AppPattern/app_1mb", "app_pattern.txt", "app_1mb", "groups"),
    ("AppPattern/app_4mb", "app_pattern.txt", "app_4mb", "groups"),
    ("AppPattern/app_1mb_nomatch", "app_pattern.txt", "app_1mb_nomatch", "groups"),
    ("AppPattern/app_4mb_nomatch", "app_pattern.txt", "app_4mb_nomatch", "groups"),
    ("WholePcPath/pc_1mb", "block_pattern.txt", "pc_1mb", "path"),
    ("WholePcPath/pc_4mb", "block_pattern.txt", "pc_4mb", "path"),
]

FIELDS = [('"nid":"', '"'), ('"reserve_price":"', '"'), ('"pic_url":"', '"'),
          ('"view_sales":"', "人"), ('"view_price":"', '"'), ('"raw_title":"', '"'),
          ('"nick":"', '"'), ('"isTmall":', ",")]


def between(text, left, right):
    i = text.find(left)
    if i < 0:
        return ""
    i += len(left)
    j = text.find(right, i)
    return "" if j < 0 else text[i:j]


def run_once(kind, regex, data):
    """One pass; returns (seconds with decode, seconds for re only, count)."""
    t0 = time.process_time()
    if kind == "path":
        text = data.decode("utf-8", "replace").encode("gbk", "replace").decode("gbk")
    else:
        text = data.decode("gbk", "replace")
    t1 = time.process_time()
    count = 0
    if kind == "whole":
        for m in regex.finditer(text):
            m.group(0).encode("gbk", "replace")
            count += 1
    elif kind == "groups":
        for m in regex.finditer(text):
            for k in range(1, 10):
                (m.group(k) or "").encode("gbk", "replace")
            count += 1
    else:
        for m in regex.finditer(text):
            block = m.group(0)
            for left, right in FIELDS:
                if between(block, left, right).encode("gbk", "replace"):
                    count += 1
    t2 = time.process_time()
    return t2 - t0, t2 - t1, count


def measure(directory, name):
    _, pattern_file, page, kind = next(c for c in CASES if c[0] == name)
    with open(os.path.join(directory, pattern_file), "rb") as f:
        regex = re.compile(f.read().decode("ascii"), FLAGS)
    ext = ".utf8" if kind == "path" else ".gbk"
    with open(os.path.join(directory, page + ext), "rb") as f:
        data = f.read()
    best_all = best_re = float("inf")
    spent, runs, count = 0.0, 0, 0
    while runs < 3 or spent < 0.5:
        t_all, t_re, count = run_once(kind, regex, data)
        best_all, best_re = min(best_all, t_all), min(best_re, t_re)
        spent += t_all
        runs += 1
        if spent > 5:
            break
    return len(data), best_all, best_re, count


def main():
    args = sys.argv[1:]
    if args and args[0] == "--one":
        size, t_all, t_re, count = measure(args[1], args[2])
        print(size, t_all, t_re, count)
        return
    timeout = 10.0
    if "--timeout" in args:
        i = args.index("--timeout")
        timeout = float(args[i + 1])
        del args[i:i + 2]
    directory = args[0] if args else os.environ.get("QUILLARK_BENCH_INPUTS", "bench-inputs")
    print("Python %s re, inputs from %s" % (sys.version.split()[0], directory))
    print("%-30s %12s %14s %12s %8s" % ("case", "ms", "MB/s decode", "MB/s re", "found"))
    for name, _, _, _ in CASES:
        # Each case runs in its own process so that a runaway match can be
        # stopped at the time limit.
        try:
            out = subprocess.run([sys.executable, __file__, "--one", directory, name],
                                 capture_output=True, text=True, timeout=timeout, check=True)
        except subprocess.TimeoutExpired:
            print("%-30s %12s %14s %12s %8s" % (name, "> %g s" % timeout, "-", "-", "-"))
            continue
        size, t_all, t_re, count = out.stdout.split()
        size, t_all, t_re = int(size), float(t_all), float(t_re)
        mb = size / float(1 << 20)
        print("%-30s %12.2f %14.1f %12.1f %8s" % (name, t_all * 1000, mb / t_all, mb / t_re, count))


if __name__ == "__main__":
    main()
