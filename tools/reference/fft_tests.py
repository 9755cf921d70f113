#!/usr/bin/python3
"""Reference values of the two FFT tests (DFT and Peak), computed
independently with numpy's FFT (double precision) and scipy's laws, on
fixtures of xorshift32 (13, 17, 5) words as tests/battery/SequenceFixture.h
makes them (bit t is bit t mod 32, from the least significant end, of word
t div 32).

DFT: the first N bits as an R x W matrix (W = N div R) of 0/1 values,
filled row by row (mode 0: row r, column c holds bit r W + c) or down the
columns (mode 1: bit c R + r); its 2-D real-to-complex transform
(numpy.fft.rfft2, 1-D rfft when R = 1); the imaginary parts of all
R (W/2 + 1) outputs divided by sqrt(R W / 8); their Kolmogorov-Smirnov
distance D to N(0, 1); the p-value of the test's null law at
lambda = (sqrt(n) + 0.12 + 0.11 / sqrt(n)) D: the committed table's numbers
(battery/DftLawTable.cpp), interpolated here by dft_law.py; the table is
checked against a numpy simulation by fft_null.py.

Peak: the first N bits as +1 / -1, read in the order 0, D, 2D, ..., 1,
1 + D, ...; the magnitudes of the N/2 + 1 rfft outputs; for each level q the
count below T = sqrt(-N ln q), its expected count (N/2 + 1 - r) (1 - q) + r
F(-ln q), r the real outputs (2 for even N, else 1) and F the chi-square
law with one degree of freedom, and the p-value's range Phi((count -+ 1/2 -
mean) / sqrt(v N)) (scipy.stats.norm.cdf) within which the test spreads it. The script also checks that no magnitude
lies within a relative 2e-6 of a threshold (a few hundred times the
single-precision rounding of a transform of this size), so the single-precision
transform of the test gives the same counts.

Writes tests/battery/FftReference.h and prints the same values
(committed as tools/reference/fft_tests.txt).
"""
import math
import os
import sys

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.dirname(__file__))
import dft_law  # noqa: E402
from fixtures import bits_array  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = os.path.join(HERE, "..", "..", "tests", "battery", "FftReference.h")


def ks_normal_p(values):
    v = np.sort(values)
    n = len(v)
    f = stats.norm.cdf(v)
    i = np.arange(1, n + 1)
    d = max(np.max(i / n - f), np.max(f - (i - 1) / n))
    return d, dft_law.p_value(d, n)


def dft_case(seed, n, rows, modes):
    bits = bits_array(seed, n, np.float64)
    out = []
    for R in rows:
        W = n // R
        used = bits[: R * W]
        norm = math.sqrt(R * 0.125 * W)
        if R == 1:
            modes_run = [1]
        else:
            modes_run = modes
        for m in modes_run:
            if R == 1:
                spectrum = np.fft.rfft(used)
            elif m == 0:
                spectrum = np.fft.rfft2(used.reshape(R, W))
            else:
                spectrum = np.fft.rfft2(used.reshape(W, R).T)
            values = spectrum.imag.reshape(-1) / norm
            d, p = ks_normal_p(values)
            label = "DFT 1" if R == 1 else "DFT %d_%d" % (R, m)
            out.append((label, d, p))
    return out


LEVELS = [(0.01, 0.0038951198037469), (0.1, 0.0185487831967275), (0.2, 0.0282387956890702),
          (0.3, 0.0397522939411012), (0.4, 0.0527968775641445), (0.5, 0.0649469474736013),
          (0.6, 0.0729762486892213), (0.65, 0.0747059318571985), (0.7, 0.073978649119403),
          (0.8, 0.0640966616874609), (0.9, 0.0405322783367898), (0.99, 0.00490947047425817)]


def peak_case(seed, n, dist):
    bits = bits_array(seed, n, np.float64)
    out = []
    for D in ([1] if dist == 1 else [1, dist]):
        order = np.concatenate([np.arange(w, n, D) for w in range(D)])
        x = 2.0 * bits[order] - 1.0
        mag = np.abs(np.fft.rfft(x))
        for q, v in LEVELS:
            T = math.sqrt(-n * math.log(q))
            gap = np.min(np.abs(mag - T)) / T
            if gap < 2e-6:
                sys.exit("seed %d n %d: a magnitude within %g of a threshold; pick another fixture" % (seed, n, gap))
            count = int(np.sum(mag < T))
            # The expected count: a complex output's squared magnitude over
            # n is exponential, a real one's (zero frequency; n / 2 for even
            # n) chi-square with one degree of freedom.
            real = 2 if n % 2 == 0 else 1
            mean = (n // 2 + 1 - real) * (1 - q) + real * stats.chi2.cdf(-math.log(q), 1)
            sd = math.sqrt(v * n)
            # The count spread over its unit cell: between these two.
            lo = float(stats.norm.cdf((count - 0.5 - mean) / sd))
            hi = float(stats.norm.cdf((count + 0.5 - mean) / sd))
            out.append(("Peak %g_%d" % (q, D), count, lo, hi))
    return out


DFT_CASES = [
    # seed, n (= N), row counts, modes
    (1, 4000, [1], [0, 1]),
    (7, 100003, [1, 4], [0, 1]),
    (11, 131072, [1, 4], [1]),
    (13, 90000, [2, 4], [0]),
]
PEAK_CASES = [
    # seed, n (= N), bit distance; not N = -1 (mod D), where the order
    # read is j -> D j mod N and the magnitudes only change places
    (3, 16384, 6),
    (5, 10007, 5),
    (9, 65536, 1),
]


def main():
    lines = []
    h = ["#pragma once", "// Generated by tools/reference/fft_tests.py; do not edit.",
         "// numpy's FFT in double precision and scipy's laws on xorshift32 fixtures.", "",
         "struct DftRefCase {", "  unsigned seed, n, rmin, rmax;", "  int rstp, firstMode, modeStep;",
         "  int pairs;", "  struct { const char* label; double d, p; } rows[8];", "};", "",
         "inline const DftRefCase DFT_REF[] = {"]
    for seed, n, rows, modes in DFT_CASES:
        res = dft_case(seed, n, rows, modes)
        rstp = rows[1] - rows[0] if len(rows) > 1 else 1
        first, step = modes[0], (1 if len(modes) == 2 else 2)
        lines.append("DFT seed %d n %d rows %s modes %s" % (seed, n, rows, modes))
        for label, d, p in res:
            lines.append("  %-10s D = %.12g  p = %.12g" % (label, d, p))
        body = ", ".join('{"%s", %.17g, %.17g}' % r for r in res)
        h.append("    {%du, %du, %du, %du, %d, %d, %d, %d, {%s}}," %
                 (seed, n, rows[0], rows[-1], rstp, first, step, len(res), body))
    h += ["};", "", "struct PeakRefCase {", "  unsigned seed, n, dist;", "  int pairs;",
          "  struct { const char* label; int count; double lo, hi; } rows[24];  // the p-value lies within", "};", "",
          "inline const PeakRefCase PEAK_REF[] = {"]
    for seed, n, dist in PEAK_CASES:
        res = peak_case(seed, n, dist)
        lines.append("Peak seed %d n %d dist %d" % (seed, n, dist))
        for label, count, lo, hi in res:
            lines.append("  %-14s count = %6d  p in [%.12g, %.12g]" % (label, count, lo, hi))
        body = ", ".join('{"%s", %d, %.17g, %.17g}' % r for r in res)
        h.append("    {%du, %du, %du, %d, {%s}}," % (seed, n, dist, len(res), body))
    h += ["};", ""]
    with open(HEADER, "w") as f:
        f.write("\n".join(h))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
