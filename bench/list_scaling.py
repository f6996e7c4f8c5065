#!/usr/bin/env python3
"""Rows per second and peak memory of the two analyses over large exports.

Writes search-list exports of several sizes (GBK CSV, the 导出 format) and
runs `quillark-cli price-bands --in` and `listing-end-grid --in` over each as
whole processes, timed by /usr/bin/time. Linear growth shows as a steady
rows-per-second figure across the sizes.

    python3 bench/list_scaling.py build/default/cli/quillark-cli [4000 32000 256000]
"""
import os
import random
import subprocess
import sys
import tempfile

HEADER = "序号,页数,商品ID,一口价,促销价,付款数/收货数,下架时间,商品网址,商品标题,首图地址,卖家旺旺,店铺地址"


def write_export(path, rows):
    rnd = random.Random(rows)
    with open(path, "wb") as f:
        f.write(HEADER.encode("gbk"))
        for i in range(rows):
            item = 520000000000 + i
            price = rnd.randint(10, 2000)
            day = 14 + rnd.randint(0, 6)
            cells = [
                str(i + 1), str(i // 44 + 1), str(item), "%d.00" % (price + 20), "%d.00" % price,
                "%d人付款" % rnd.randint(0, 30000),
                "2026/12/%d %02d:%02d:%02d" % (day, rnd.randint(0, 23), rnd.randint(0, 59), rnd.randint(0, 59)),
                "http://item.taobao.com/item.htm?id=%d" % item, "韩版修身显瘦中长款连衣裙 %d" % i,
                "http://img.alicdn.com/bao/uploaded/i4/TB1%d.jpg" % item, "小狐狸的衣橱%d" % (i % 500), "",
            ]
            f.write(b"\r\n" + ",".join(cells).encode("gbk"))
        f.write(b"\r\n")


def timed(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, timeout=600)
    seconds, kb = out.stderr.strip().splitlines()[-1].split()
    return out.returncode, float(seconds), int(kb) / 1024


def main():
    cli = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [4000, 32000, 256000]
    print("%-18s %8s %8s %12s %10s" % ("command", "rows", "seconds", "rows/s", "peak MB"))
    with tempfile.TemporaryDirectory() as d:
        for rows in sizes:
            path = os.path.join(d, "export_%d.csv" % rows)
            write_export(path, rows)
            for name, extra in (("price-bands", []), ("listing-end-grid", ["--now", "2026-12-13 20:00:00"])):
                status, seconds, mb = timed([cli, name, "--in", path] + extra)
                rate = rows / seconds if seconds > 0 else float("inf")
                print("%-18s %8d %8.2f %12.0f %10.1f%s" % (name, rows, seconds, rate, mb,
                                                         "" if status == 0 else "  (exit %d)" % status))


if __name__ == "__main__":
    main()
