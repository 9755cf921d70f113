"""Checks of the smoothed chi-square's law (battery/RandomisedPValue.h),
apart from the program.

1. Pearson's X = sum_i (O_i - N/k)^2 / (N/k) over k equally likely classes
   of N draws: its mean, variance and third cumulant by enumerating every
   outcome of the multinomial in rational arithmetic, against
   fixtures.pearson_cumulants_equal (the multinomial's factorial moments);
   for 24 classes of 130 draws, too many outcomes to list, the factorial
   moments of fixtures against those of exact_moments.py.
2. The cumulants carried through the shift: given X = x, the shifted
   statistic times 1 + s2 is T = (sqrt(x) + sqrt(s2) Z)^2 + s2 W, Z standard
   normal, W chi-square (k - 2). For X on two points, T's first three
   cumulants from its raw moments (the normal part by numerical
   integration, W's moments (k - 2), (k - 2) k, (k - 2) k (k + 2)), against
   the closed form of fixtures.smoothed_law_p:
   mean m + s2 f, variance v + 4 s2 m + 2 s2^2 f,
   third c3 + 12 s2 v + 24 s2^2 m + 8 s2^3 f (f = k - 1).
Run: /usr/bin/python3 tools/reference/smoothed_chi_square.py
> tools/reference/smoothed_chi_square.txt"""
import os
import sys
from fractions import Fraction
from math import factorial

import mpmath as mp

sys.path.insert(0, os.path.dirname(__file__))
from exact_moments import pearson_cumulants  # noqa: E402
from fixtures import pearson_cumulants_equal  # noqa: E402

mp.mp.dps = 30


def compositions(n, k):
    if k == 1:
        yield (n,)
        return
    for first in range(n + 1):
        for rest in compositions(n - first, k - 1):
            yield (first,) + rest


def enumerated(k, n):
    e = Fraction(n, k)
    m = [Fraction(0)] * 3
    for counts in compositions(n, k):
        ways = factorial(n)
        for c in counts:
            ways //= factorial(c)
        pr = Fraction(ways, k ** n)
        x = sum((c - e) ** 2 / e for c in counts)
        for r in range(3):
            m[r] += pr * x ** (r + 1)
    return m[0], m[1] - m[0] ** 2, m[2] - 3 * m[0] * m[1] + 2 * m[0] ** 3


def cumulants(raw):
    m1, m2, m3 = raw
    return m1, m2 - m1 ** 2, m3 - 3 * m1 * m2 + 2 * m1 ** 3


def shifted_raw_moments(x, s2, k):
    """E T, E T^2, E T^3 for T = (sqrt(x) + sqrt(s2) Z)^2 + s2 W."""
    s = mp.sqrt(s2)
    phi = lambda z: mp.exp(-z * z / 2) / mp.sqrt(2 * mp.pi)
    a = [mp.quad(lambda z: ((mp.sqrt(x) + s * z) ** 2) ** r * phi(z), [-mp.inf, 0, mp.inf]) for r in range(4)]
    w = [mp.mpf(1), s2 * (k - 2), s2 ** 2 * (k - 2) * k, s2 ** 3 * (k - 2) * k * (k + 2)]
    # T = A + B with A and B independent: E T^r = sum C(r, j) E A^j E B^(r - j).
    return [sum(mp.binomial(r, j) * a[j] * w[r - j] for j in range(r + 1)) for r in (1, 2, 3)]


print("# 1. Pearson's X over k equal classes of N draws: k N, then mean variance third cumulant,")
print("#    enumerated (rational) and by factorial moments")
for k, n in [(2, 5), (3, 7), (4, 10), (6, 12), (5, 1)]:
    print(k, n, "enumerated", *["%.17g" % float(v) for v in enumerated(k, n)])
    print(k, n, "moments   ", *["%.17g" % float(v) for v in pearson_cumulants_equal(k, n)])
print(24, 130, "moments   ", *["%.17g" % float(v) for v in pearson_cumulants_equal(24, 130)])
print(24, 130, "exact_moments", *[mp.nstr(v, 17) for v in pearson_cumulants([mp.mpf(1) / 24] * 24, 130)])

print("# 2. The cumulants through the shift: X on two points (x1, x2, P(x1)), k, s2;")
print("#    T's mean variance third cumulant by integration, then by the closed form")
for x1, x2, p1, k, s2 in [(1.5, 7.25, 0.3, 5, 0.5), (0.2, 30.0, 0.9, 24, 0.05), (700, 760, 0.5, 720, 0.0004)]:
    x1, x2, p1, s2 = mp.mpf(x1), mp.mpf(x2), mp.mpf(p1), mp.mpf(s2)
    ra, rb = shifted_raw_moments(x1, s2, k), shifted_raw_moments(x2, s2, k)
    integrated = cumulants([p1 * u + (1 - p1) * v for u, v in zip(ra, rb)])
    m, v, c3 = cumulants([p1 * x1 ** r + (1 - p1) * x2 ** r for r in (1, 2, 3)])
    f = k - 1
    closed = (m + s2 * f, v + 4 * s2 * m + 2 * s2 ** 2 * f, c3 + 12 * s2 * v + 24 * s2 ** 2 * m + 8 * s2 ** 3 * f)
    print(mp.nstr(x1, 6), mp.nstr(x2, 6), mp.nstr(p1, 6), k, mp.nstr(s2, 6), "integrated",
          *[mp.nstr(t, 15) for t in integrated])
    print(mp.nstr(x1, 6), mp.nstr(x2, 6), mp.nstr(p1, 6), k, mp.nstr(s2, 6), "closed    ",
          *[mp.nstr(t, 15) for t in closed])
