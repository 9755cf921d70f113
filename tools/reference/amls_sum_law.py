#!/usr/bin/python3
"""The law of the AMLS statistic X = sum over N blocks of y = (count - mean)^2
/ variance, from the block-count laws of battery/AmlsLawTable.cpp (exact,
L <= 16) and the model of battery/AmlsLaw.h (L >= 32), computed here
independently of battery/AmlsLaw.cpp.

1. Where the fitted law serves. For every L and N, the exact law of the
   lattice sum S (each block's y rounded to a multiple of 1/16) by direct
   convolution,
   against a + b chi2(nu) fitted to X's first three cumulants: the ratio of
   the fitted upper tail to the exact one where the exact one is 1e-2, 1e-4,
   ..., 1e-15, and the largest distance between the two distribution
   functions (the fitted law taken at the lattice point plus the rounding's
   mean, N (E y - E round(16 y) / 16)). The fitted law underestimates
   the far tail; it is within a factor 2 down to 1e-15 from 1024 blocks on
   at every L, and the test takes the lattice law below 1024 blocks.
2. The model beyond L = 16 (count = mean + normal - gamma, with the
   table's mean and variance and a skewness and excess kurtosis continued
   from L = 4, 8, 16): made from L = 2, 4, 8 instead and set against the
   exact law of L = 16, the tails of the count and of y where the exact
   ones are 1e-4 .. 1e-15, and the largest distance of the distribution
   functions.
3. Reference values for tests/battery/AMLS_test.cpp: P(S >= s) at some
   points (lattice laws), the model's P(count = c) at some counts, and the
   fitted law's a, b, nu, written to tests/battery/AmlsSumLawReference.h.

Run from the repository root (about 20 minutes):
    /usr/bin/python3 tools/reference/amls_sum_law.py > tools/reference/amls_sum_law.txt
"""
import math
import os
import re

import numpy as np
from scipy import special

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')

MEAN_VAR = {1: (884.719564, 60.4156), 2: (1820.68385, 98.7412), 4: (3725.93029, 160.152),
            8: (7590.69212, 257.942), 16: (15408.1471, 414.444), 32: (31185.9015, 669.282),
            64: (62972.5529, 1074.7), 128: (126920.675, 1728.55), 256: (255422.943, 2787.18),
            512: (513409.181, 4553.51), 1024: (1030968.14, 7387.99), 2048: (2068656.44, 11824.6),
            4096: (4148193.0, 18596.1), 8192: (8313990.84, 30850.6), 16384: (16656481.1, 48738.8),
            32768: (33359066.0, 81787.8), 65536: (66792761.8, 130832.0), 131072: (133706252.0, 211032.0),
            262144: (267607860.0, 356404.0), 524288: (535531827.0, 576283.0)}


def table_law(L):
    src = open(os.path.join(ROOT, 'battery', 'AmlsLawTable.cpp')).read()
    body = re.search(r'const double COUNT_%d\[\d+\] = \{(.*?)\};' % L, src, re.S).group(1)
    first = int(re.search(r'\{%d, (\d+), \d+,' % L, src).group(1))
    p = np.array([float(x) for x in body.replace(',', ' ').split()])
    return first + np.arange(len(p)), p


def shape(c, p):
    p = p / p.sum()
    m = (c * p).sum()
    d = c - m
    v = (d * d * p).sum()
    return m, v, (d ** 3 * p).sum() / v ** 1.5, (d ** 4 * p).sum() / v ** 2 - 3


def trend(Ls):
    """Lines of log(-skewness) and log(excess) over log2 L through the exact laws."""
    x = np.array([math.log2(L) for L in Ls])
    s = [shape(*table_law(L)) for L in Ls]
    a = np.polyfit(x, np.log([-t[2] for t in s]), 1)
    b = np.polyfit(x, np.log([t[3] for t in s]), 1)
    return lambda L: (-math.exp(np.polyval(a, math.log2(L))), math.exp(np.polyval(b, math.log2(L))))


def integer_law(logf, mode, rng=1e-40):
    """Simpson masses of the cells [g - 1/2, g + 1/2) around the integers
    from the mode out to rng of the mode's: (first integer, masses)."""
    m = math.floor(mode + 0.5)
    span = 64
    while True:
        g = np.arange(m - span, m + span + 1, dtype=float)
        mass = (np.exp(logf(g - 0.5)) + 4 * np.exp(logf(g)) + np.exp(logf(g + 0.5))) / 6
        top = mass[span]
        keep = np.nonzero(mass >= rng * top)[0]
        if keep[0] > 0 and keep[-1] < len(g) - 1:
            break
        span *= 2
    mass = mass[keep[0]:keep[-1] + 1]
    return int(g[keep[0]]), mass / mass.sum()


def model_law(L, skew, excess):
    """count = mean + N - D: (counts, probabilities)."""
    mean, var = MEAN_VAR[L]
    sigma = math.sqrt(var)
    share = 1.5 * skew * skew / excess
    k = 6 * share * share / excess
    sg, sn = sigma * math.sqrt(share), sigma * math.sqrt(1 - share)
    root = math.sqrt(k)

    def logd(d):
        t = k + d * root / sg
        with np.errstate(divide='ignore', invalid='ignore'):
            return np.where(t > 0, (k - 1) * np.log(np.maximum(t, 1e-300)) - t - special.gammaln(k)
                            + 0.5 * math.log(k) - math.log(sg), -np.inf)

    d0, pd = integer_law(logd, -sg / root)
    frac = mean - math.floor(mean)
    n0, pn = integer_law(lambda m: -0.5 * ((m - frac) / sn) ** 2, frac)
    p = np.convolve(pn, pd[::-1])
    first = math.floor(mean) + n0 - (d0 + len(pd) - 1)
    return first + np.arange(len(p)), p


def step_of(N):
    return 1 / 16 if N <= 64 else 1 / 8 if N <= 256 else 1 / 4


def lattice_law(L, c, p, N, h=None):
    """(first S, P(S = first + i)) and the rounding's mean per block, S on
    the test's lattice or on steps of h."""
    mean, var = MEAN_VAR[L]
    h = h or step_of(N)
    y = (c - mean) ** 2 / var
    j = np.floor(y / h + 0.5).astype(np.int64)
    cell = np.zeros(j.max() + 1)
    np.add.at(cell, j, p)
    bias = (p * y).sum() - h * (p * j).sum()

    def trim(a, lo):
        nz = np.nonzero(a >= 1e-60)[0]
        return a[nz[0]:nz[-1] + 1], lo + nz[0]

    power, plo = cell, 0
    total, tlo = np.array([1.0]), 0
    rest = N
    while True:
        if rest & 1:
            total, tlo = trim(np.convolve(total, power), tlo + plo)
        rest >>= 1
        if not rest:
            break
        power, plo = trim(np.convolve(power, power), 2 * plo)
    return tlo, total, bias


def fitted(L, c, p, N):
    mean, var = MEAN_VAR[L]
    y = (c - mean) ** 2 / var
    k1 = (p * y).sum()
    k2 = (p * (y - k1) ** 2).sum()
    k3 = (p * (y - k1) ** 3).sum()
    b = k3 / (4 * k2)
    nu = 8 * N * k2 ** 3 / k3 ** 2
    a = N * k1 - b * nu
    return a, b, nu


def fitted_tail(a, b, nu, x):
    return 1.0 if x <= a else float(special.gammaincc(nu / 2, (x - a) / (2 * b)))


def compare(L, c, p, N, out):
    h = 1 / 16
    lo, pmf, bias = lattice_law(L, c, p, N, h)
    tail = np.cumsum(pmf[::-1])[::-1]
    a, b, nu = fitted(L, c, p, N)
    ks = 0.0
    for i in range(0, len(pmf), max(1, len(pmf) // 4000)):
        ks = max(ks, abs(fitted_tail(a, b, nu, (lo + i - 0.5) * h + N * bias) - tail[i]))
    ratios = []
    for level in (1e-2, 1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-15):
        i = int(np.argmax(tail < level)) - 1
        ratios.append('%.3g' % (fitted_tail(a, b, nu, (lo + i - 0.5) * h + N * bias) / tail[i]))
    below = pmf[:max(0, int(math.floor(a / h)) - lo)].sum()
    out.append('L %6d N %4d  distance %.4f  P(X < a) %.1e  fitted / exact at 1e-2 .. 1e-15: %s'
               % (L, N, ks, below, ' '.join(ratios)))


def model_check(out):
    exact_c, exact_p = table_law(16)
    for name, Ls in (('L = 2, 4, 8', (2, 4, 8)), ('L = 4, 8, 16 (the test\'s)', (4, 8, 16))):
        skew, excess = trend(Ls)(16)
        c, p = model_law(16, skew, excess)
        law = dict(zip(c.tolist(), p.tolist()))
        q = np.array([law.get(x, 0.0) for x in exact_c.tolist()])
        cdf_e, cdf_m = np.cumsum(exact_p), np.cumsum(q)
        dist = np.abs(cdf_e - cdf_m).max()
        lo, hi = [], []
        for level in (1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-15):
            i = int(np.argmax(cdf_e >= level))
            lo.append('%.3g' % (cdf_m[i] / cdf_e[i]))
            up = np.cumsum(exact_p[::-1])[::-1]
            upm = np.cumsum(q[::-1])[::-1]
            j = int(np.argmax(up < level)) - 1
            hi.append('%.3g' % (upm[j] / up[j]) if up[j] > 0 else '-')
        mean, var = MEAN_VAR[16]
        y = (exact_c - mean) ** 2 / var
        order = np.argsort(-y)
        ye, ym = np.cumsum(exact_p[order]), np.cumsum(q[order])
        yr = []
        for level in (1e-4, 1e-6, 1e-8, 1e-10, 1e-12, 1e-15):
            i = int(np.argmax(ye >= level))
            yr.append('%.3g' % (ym[i] / ye[i]))
        out.append('model of L = 16 from %s: skewness %.5f excess %.5f; distance %.4f; model / exact, '
                   'P(count <= c) at 1e-4 .. 1e-15: %s; P(count >= c): %s; P(y >= x): %s'
                   % (name, skew, excess, dist, ' '.join(lo), ' '.join(hi), ' '.join(yr)))
    e = shape(exact_c, exact_p)
    out.append('exact L = 16: skewness %.5f excess %.5f' % (e[2], e[3]))


def main():
    out = []
    model_check(out)
    test_trend = trend((4, 8, 16))
    laws = {L: table_law(L) for L in (1, 2, 4, 8, 16)}
    for L in (32, 1024, 524288):
        laws[L] = model_law(L, *test_trend(L))
    for L in (1, 2, 4, 8, 16, 32, 1024, 524288):
        for N in (1, 2, 3, 5, 8, 32, 128, 512, 1024, 2048):
            compare(L, *laws[L], N, out)
    print('\n'.join(out), flush=True)
    # Reference values for the test.
    h = ['// Made by tools/reference/amls_sum_law.py; do not edit.', '#pragma once', '',
         '// P(S >= s) of the lattice law of L kbit over N blocks (S in steps of',
         '// 1/16, 1/8 or 1/4 by N).', 'struct AmlsTailRef { int L, N; long long s; double tail; };',
         'const AmlsTailRef AMLS_TAIL_REF[] = {']
    for L, N in ((1, 1), (1, 5), (2, 3), (16, 2), (32, 1), (1024, 5), (4, 300), (8, 1023)):
        lo, pmf, _ = lattice_law(L, *laws[L], N)
        tail = np.cumsum(pmf[::-1])[::-1]
        for level in (0.5, 1e-3, 1e-8, 1e-15):
            i = int(np.argmax(tail < level)) - 1
            h.append('    {%d, %d, %d, %.17g},' % (L, N, lo + i, tail[i]))
    h += ['};', '', '// The model\'s P(count = c) (L >= 32).', 'struct AmlsModelRef { int L; long long c; double p; };',
          'const AmlsModelRef AMLS_MODEL_REF[] = {']
    for L in (32, 1024, 524288):
        c, p = laws[L]
        cdf = np.cumsum(p)
        for level in (1e-15, 1e-6, 0.5, 1 - 1e-6):
            i = int(np.argmax(cdf >= level))
            h.append('    {%d, %d, %.17g},' % (L, c[i], p[i]))
    h += ['};', '', '// The fitted law of many blocks: a, b, nu.', 'struct AmlsFittedRef { int L, N; double a, b, nu; };',
          'const AmlsFittedRef AMLS_FITTED_REF[] = {']
    for L, N in ((1, 1024), (16, 5000), (32, 1024), (524288, 2048)):
        h.append('    {%d, %d, %.17g, %.17g, %.17g},' % ((L, N) + fitted(L, *laws[L], N)))
    h.append('};')
    open(os.path.join(ROOT, 'tests', 'battery', 'AmlsSumLawReference.h'), 'w').write('\n'.join(h) + '\n')


if __name__ == '__main__':
    main()
