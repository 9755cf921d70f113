#!/usr/bin/python3
"""The Bino, Pearson and AD columns' p-values far into their tail, before and
after, as ratios to the exact law (tools/binolaw/far_tail_figures.txt).

The exact laws come from tools/reference: tests/battery/FarTailReference.h
(far_tail_multinomial.py: the Bino column at N = 100, 1,000, 9,999, the
Pearson column at (bins, values) = (10, 100), (25, 650), (32, 1,024),
(50, 2,500), (100, 10^4)), tools/reference/far_tail_multinomial_25000.txt
(the Bino column at N = 25,000) and tools/reference/ad_far_tail.txt (AD at n = 1,
2, 3, 5, 10; and at 9 and 35, between the sizes of the program's table, from
ad_far_tail_check.txt). The program's p-values come from two builds of
tools/binolaw/FarTailFigures.cpp, one against the tree before, one after.
A lattice law's randomised p-value lies in [P(T > t), P(T >= t)] and a mixed
law's is bracketed likewise: the ratio is to the nearer end (1 inside).
From the repository root, after cmake --build build --target far_tail_figures
and the same source built against the older tree as BEFORE:
    /usr/bin/python3 tools/binolaw/far_tail_figures.py BEFORE build/tools/far_tail_figures \
        > tools/binolaw/far_tail_figures.txt
"""
import math
import re
import subprocess
import sys


def run(driver, lines):
    out = subprocess.run([driver], input="".join(lines), capture_output=True, text=True, check=True).stdout
    return [float(x) for x in out.split()]


def ratio(p, lo, hi):
    return p / hi if p > hi else (p / lo if p < lo else 1.0)


def main():
    before, after = sys.argv[1], sys.argv[2]
    print("# /usr/bin/python3 tools/binolaw/far_tail_figures.py BEFORE build/tools/far_tail_figures"
          " > tools/binolaw/far_tail_figures.txt")
    print("# BEFORE: the tree at 5fdc332; after: this tree. ratio = program p-value / exact law (to the nearer")
    print("# end of the exact bracket, 1.000 inside it; for AD the bracket is the integral's p (1 +- its")
    print("# extrapolation's size, 1e-8 to 3 %)); 'worst' rows: the ratio farthest from 1 per range.")
    src = open("tests/battery/FarTailReference.h").read()
    cases = []  # (label, exact lo, exact hi, request line)
    for N, K, e, c, cells, lat, lo, hi in re.findall(
            r"\{(\d+), (\d+), \{([^}]*)\}, \{([^}]*)\}, \{([^}]*)\}, (true|false), ([\d.e+-]+), ([\d.e+-]+)\}", src):
        cases.append(("Bino N = %s" % N, float(lo), float(hi), "bino %s %s\n" % (N, cells.replace(",", ""))))
    # N = 25,000 (tools/reference/far_tail_multinomial_25000.txt): 16 classes,
    # one per cell.
    for line in open("tools/reference/far_tail_multinomial_25000.txt"):
        row = re.match(r"\s+\[([\d, ]+)\]\s+t\s+[\d.]+\s+\[([\d.e+-]+), ([\d.e+-]+)\]", line)
        if row:
            cases.append(("Bino N = 25000", float(row.group(2)), float(row.group(3)),
                          "bino 25000 %s\n" % row.group(1).replace(",", "")))
    bins = src[src.index("BinsCase BINS"):]
    for m, n, c, lo, hi in re.findall(r"\{(\d+), (\d+), \{([^}]*)\}, ([\d.e+-]+), ([\d.e+-]+)\}", bins):
        cases.append(("Pearson (%s, %s)" % (m, n), float(lo), float(hi),
                      "pearson %s %s %s\n" % (m, n, c.replace(",", ""))))
    n_ad = None
    ad_lines = list(open("tools/reference/ad_far_tail.txt")) + list(open("tools/reference/ad_far_tail_check.txt"))
    for line in ad_lines:
        head = re.match(r"n (\d+) \(", line)
        if head:
            n_ad = int(head.group(1))
            continue
        row = re.match(r"  (\d+\.\d+)\s+([\d.e+-]+)\s+([\d.e+-]+)\s", line)
        if row and n_ad in (1, 2, 3, 5, 9, 10, 35):
            z, p, err = float(row.group(1)), float(row.group(2)), float(row.group(3))
            # Off the correction table's nodes (and the body): the half points.
            if z < 8 or z != math.floor(z):
                cases.append(("AD n = %d" % n_ad, p * (1 - err), p * (1 + err), "ad %d %r\n" % (n_ad, z)))
    old = run(before, [c[3] for c in cases])
    new = run(after, [c[3] for c in cases])
    ranges = (("p >= 1e-4", 1e-4, 2.0), ("[1e-15, 1e-4)", 1e-15, 1e-4), ("[1e-18, 1e-15)", 1e-18, 1e-15),
              ("p < 1e-18", 0.0, 1e-18))
    worst = {}
    last = None
    for (label, lo, hi, req), a, b in zip(cases, old, new):
        if label != last:
            print("%s  (request: %s)" % (label, req.split()[0]))
            print("    exact law                      before        ratio      after         ratio")
            last = label
        ra, rb = ratio(a, lo, hi), ratio(b, lo, hi)
        print("    [%.4e, %.4e]   %.4e   %8.3g   %.4e   %8.3g" % (lo, hi, a, ra, b, rb))
        for name, low, high in ranges:
            if low <= hi < high:
                key = (label, name)
                wa, wb = worst.get(key, (1.0, 1.0))
                pick = lambda r, w: r if abs(math.log(r if r > 0 else 1e-300)) > abs(math.log(w)) else w
                worst[key] = (pick(ra, wa), pick(rb, wb))
    print()
    print("worst ratio per range (before -> after), by the exact p-value:")
    print("  %-22s %-20s %-20s %-20s %-20s" % (("",) + tuple(r[0] for r in ranges)))
    labels = []
    for c in cases:
        if c[0] not in labels:
            labels.append(c[0])
    for label in labels:
        cells = []
        for name, _, _ in ranges:
            w = worst.get((label, name))
            cells.append("%.3g -> %.3g" % w if w else "-")
        print("  %-22s %-20s %-20s %-20s %-20s" % ((label,) + tuple(cells)))


if __name__ == "__main__":
    main()
