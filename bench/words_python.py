#!/usr/bin/python3
"""python3-jieba's jieba.cut on the titles words_bench cuts, for a side-by-side figure.

Run words_bench first (it makes bench-inputs/titles-100000.txt), then, with
Debian's Python that has jieba:

    /usr/bin/python3 bench/words_python.py [DIR] [--cpp PATH/TO/words_bench]

Times are CPU times (time.process_time), like Google Benchmark's figures, so
a busy machine skews both alike. "load" is jieba.initialize() without its
cache file (the cache is a pickle jieba writes itself; the C++ side parses
dict.txt every time). "cut" is list(jieba.cut(title)) for every title, the
default accurate mode with HMM. With --cpp the benchmark is run too and the
two are printed side by side with their ratio.
"""
import json
import os
import subprocess
import sys
import tempfile
import time


def python_figures(path):
    import jieba
    jieba.setLogLevel(60)
    with open(path, "rb") as f:
        titles = [line.decode("utf-8") for line in f.read().split(b"\n")[:-1]]
    size = sum(len(t.encode("utf-8")) + 1 for t in titles)
    # A cache in a fresh folder of our own, so the load reads dict.txt.
    jieba.dt.tmp_dir = tempfile.mkdtemp()
    start = time.process_time()
    jieba.initialize()
    load = time.process_time() - start
    start = time.process_time()
    tokens = 0
    for title in titles:
        tokens += len(list(jieba.cut(title)))
    cut = time.process_time() - start
    return {"titles": len(titles), "bytes": size, "tokens": tokens, "load_s": load, "cut_s": cut}


def cpp_figures(binary, directory):
    env = dict(os.environ, QUILLARK_BENCH_INPUTS=directory)
    out = subprocess.run([binary, "--benchmark_format=json"], env=env, check=True, capture_output=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        figures[b["name"]] = b
    return figures


def main():
    args = sys.argv[1:]
    binary = None
    if "--cpp" in args:
        i = args.index("--cpp")
        binary = args[i + 1]
        del args[i:i + 2]
    directory = args[0] if args else os.environ.get("QUILLARK_BENCH_INPUTS", "bench-inputs")
    cpp = cpp_figures(binary, directory) if binary else None
    py = python_figures(os.path.join(directory, "titles-100000.txt"))
    titles_per_s = py["titles"] / py["cut_s"]
    mb_per_s = py["bytes"] / py["cut_s"] / 2**20
    print("%-34s %12s %14s %10s" % ("case", "CPU time", "titles/s", "MB/s"))
    print("%-34s %10.0f ms" % ("python3-jieba load (no cache)", py["load_s"] * 1000))
    print("%-34s %10.0f ms %14.0f %10.2f   (%d tokens)" % ("python3-jieba cut, 100,000 titles", py["cut_s"] * 1000,
                                                          titles_per_s, mb_per_s, py["tokens"]))
    if cpp:
        load = cpp.get("BM_LoadWords/iterations:5")
        if load:
            print("%-34s %10.0f ms" % ("words_bench load", load["cpu_time"]))
        for name in ("BM_Segment100kTitles", "BM_CutWords100kTitles"):
            b = cpp.get(name)
            if not b:
                continue
            print("%-34s %10.0f ms %14.0f %10.2f   (%d tokens)  %.1fx python" % (
                name, b["cpu_time"], b["items_per_second"], b["bytes_per_second"] / 2**20, b.get("tokens", 0),
                b["items_per_second"] / titles_per_s))


if __name__ == "__main__":
    main()
