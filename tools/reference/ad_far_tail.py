#!/usr/bin/python3
"""The law of the Anderson-Darling statistic A^2 of n independent uniform
values, far into its upper tail, computed here independently of the program.

A^2 + n = sum_i h_i(u_i) over the sorted values u_0 < ... < u_{n-1}, with
h_i(u) = -[(2i + 1) ln u + (2n - 2i - 1) ln(1 - u)] / n, a sum of one
function per order statistic. So
    P(A^2 > z) = n! R_n(1, z + n),
    R_{i+1}(u, s) = integral_0^u R_i(v, s - h_i(v)) dv,
R_i(u, s) being the volume of {u_0 < ... < u_{i-1} < u : sum_{j<i} h_j(u_j) > s}
(u^i / i! for s < 0). R_1 is exact: {v : h_0(v) > s} is (0, a) and (b, 1) with
a, b the roots of h_0 = s (found by bisection to the last bit). The later
steps integrate on a grid: v = 1 / (1 + e^-x) with x from -X to X in steps dx
(ln of the integrand taken linear on each step), s in steps ds, ln R_i
interpolated linearly in s.
Values below e^-X or above 1 - e^-X are left out: at most 2 n e^-X of the
probability, far below the tails printed (X = 65 + ln n: 1.2e-28).

Checks in the output:
- n = 1 against the closed form P(A^2 > z) = 1 - sqrt(1 - 4 e^(-1-z));
- n = 2 against a one-dimensional integral over the largest value, the
  smallest value's set found by its roots, in 30-digit mpmath (quad);
- every n on two grids (dx, ds) and (dx / 2, ds / 2), extrapolated
  (Richardson: the rule of the integral, exact for an exponential, and the
  linear interpolation are second order), with the extrapolation's size.

Prints, for each n, P(A^2 > z) on a grid of z from the body to beyond p =
1e-18, and its ratio to the limit law (n -> infinity; Anderson and Darling's
series in mpmath, tools/reference/ad_law.py's upper_tail). Writes the
program's tail table battery/AdTailTable.h (ln of that ratio at z = 8, 9,
..., 42 for n from 2 to 50) and the test points between the table's z for
n = 1, 2, 3, 5, 10, 20, 50 to tests/battery/AdFarTailReference.h. Run from
the repository root (about an hour):
    /usr/bin/python3 tools/reference/ad_far_tail.py > tools/reference/ad_far_tail.txt
With the argument "check" and sizes it prints the same for those sizes only
and writes their test points to tests/battery/AdFarTailCheckReference.h:
sizes between the table's (the program interpolates in 1 / n) or past it
(it extrapolates as a / n + b / n^2), e.g.
    /usr/bin/python3 tools/reference/ad_far_tail.py check 9 35 > tools/reference/ad_far_tail_check.txt
"""
import math
import os
import sys
import time

import mpmath as mp
import numpy as np

sys.path.insert(0, os.path.dirname(__file__))


def log_v(x):
    """ln v and ln(1 - v) for v = 1 / (1 + e^-x)."""
    return -np.logaddexp(0.0, -x), -np.logaddexp(0.0, x)


def h(i, n, lv, l1v):
    return -((2 * i + 1) * lv + (2 * n - 2 * i - 1) * l1v) / n


def first_step(n, x, s):
    """R_1(v_k, s_l) = |{w < v_k : h_0(w) > s_l}| exactly, as ln."""
    lv, l1v = log_v(x)
    h0 = h(0, n, lv, l1v)
    # h_0 falls to its minimum at v = 1 / (2n) (x = -ln(2n - 1)) and rises after.
    xm = -math.log(2 * n - 1)
    hmin = float(h(0, n, *log_v(np.array([xm])))[0])

    def root(s_vals, left):
        lo = np.full_like(s_vals, -800.0 if left else xm)
        hi = np.full_like(s_vals, xm if left else 800.0)
        for _ in range(200):
            mid = 0.5 * (lo + hi)
            hm = h(0, n, *log_v(mid))
            if left:  # h decreasing on the left: h(mid) > s -> root to the right
                up = hm > s_vals
                lo, hi = np.where(up, mid, lo), np.where(up, hi, mid)
            else:
                up = hm > s_vals
                lo, hi = np.where(up, lo, mid), np.where(up, mid, hi)
        return 0.5 * (lo + hi)

    sa = np.maximum(s, hmin)
    xa = root(sa.copy(), True)
    xb = root(sa.copy(), False)
    out = np.empty((x.size, s.size), dtype=np.float32)
    for k, xk in enumerate(x):
        vk = 1.0 / (1.0 + math.exp(-xk))
        # the volume of (0, min(a, v_k)) and of (b, v_k), the latter as
        # (1 - b) - (1 - v_k) so that nothing cancels near 1
        va = 1.0 / (1.0 + np.exp(-np.minimum(xa, xk)))
        vb = np.where(xb < xk, 1.0 / (1.0 + np.exp(xb)) - 1.0 / (1.0 + math.exp(xk)), 0.0)
        tot = np.where(s < hmin, vk, va + vb)
        out[k] = np.log(np.maximum(tot, 1e-300))
    return out


def log_mean(la, lb):
    """(e^lb - e^la) / (lb - la): the integral over a unit step of e^(ln g)
    with ln g linear from la to lb."""
    d = lb - la
    small = np.abs(d) < 1e-6
    safe = np.where(small, 1.0, d)
    big = np.maximum(la, lb)
    # e^big (1 - e^-|d|) / |d|, without overflow
    val = np.exp(big) * (-np.expm1(-np.abs(d))) / np.abs(safe)
    return np.where(small, np.exp(0.5 * (la + lb)) * (1 + d * d / 24), val)


def tail_law(n, zmax, X=65.0, dx=0.05, ds=0.02, chunk=256):
    """ln P(A^2 > z) at z = s - n for the s grid; returns (z, lnP)."""
    x = np.arange(-X, X + dx / 2, dx)
    smax = zmax + n
    np.seterr(over="ignore")  # e^x past the double range in the roots' bisection: 1 / (1 + inf) = 0
    s = np.arange(0.0, smax + ds / 2, ds)
    lv, l1v = log_v(x)
    jac = lv + l1v  # ln(dv/dx) = ln v(1 - v)
    lnR = first_step(n, x, s)  # R_1
    L = s.size
    for i in range(1, n):
        hi_ = h(i, n, lv, l1v)
        full = i * lv - math.lgamma(i + 1)  # ln R_i(v, s < 0) = ln v^i / i!
        new = np.empty(lnR.shape, dtype=np.float32)
        carry = np.zeros(L)
        prev = None
        for k0 in range(0, x.size, chunk):
            k1 = min(x.size, k0 + chunk)
            # the integrand ln g(v_k, s_l) = ln R_i(v_k, s_l - h_i(v_k)) + ln v(1 - v)
            p = (s[None, :] - hi_[k0:k1, None]) / ds
            neg = p < 0
            pc = np.clip(p, 0, L - 1 - 1e-9)
            j = np.floor(pc).astype(np.int64)
            f = pc - j
            rows = np.arange(k0, k1)[:, None]
            val = (1 - f) * lnR[rows, j].astype(np.float64) + f * lnR[rows, j + 1]
            val = np.where(neg, full[k0:k1, None], val)
            lg = val + jac[k0:k1, None]
            # the cumulative integral in x, carried across chunks: on each
            # step ln g is taken linear (exact for an exponential, the
            # integrand's shape where it falls by orders of magnitude)
            before = np.vstack([prev[None, :], lg[:-1]]) if prev is not None else lg[:-1]
            after = lg if prev is not None else lg[1:]
            steps = dx * log_mean(before, after)
            if prev is None:
                cum = np.zeros_like(lg)
                cum[1:] = np.cumsum(steps, axis=0)
            else:
                cum = carry[None, :] + np.cumsum(steps, axis=0)
            carry = cum[-1].copy()
            prev = lg[-1].copy()
            new[k0:k1] = np.log(np.maximum(cum, 1e-300))
        lnR = new
    # P(A^2 > z) = n! R_n(1, z + n), taken at the grid's top
    lnP = lnR[-1] + math.lgamma(n + 1)
    return s - n, lnP


def interp(zs, lnP, z):
    return float(np.exp(np.interp(z, zs, lnP)))


def ad_n1(z):
    """n = 1: A^2 = -1 - ln(u (1 - u)) exceeds z when u (1 - u) < e^(-1-z)."""
    mp.mp.dps = 40
    c = mp.e ** (-1 - mp.mpf(z))
    return 1 - mp.sqrt(1 - 4 * c) if 4 * c < 1 else mp.mpf(1)


def ad_n2(z):
    """P(A^2 > z) for n = 2 by a one-dimensional integral over the larger value u1."""
    mp.mp.dps = 30
    n = 2
    c = mp.mpf(z) + n

    def h0(u):
        return -(mp.log(u) + 3 * mp.log(1 - u)) / 2

    def h1(u):
        return -(3 * mp.log(u) + mp.log(1 - u)) / 2

    hmin = h0(mp.mpf(1) / 4)

    def roots(sv):
        # a in (0, 1/4), b in (1/4, 1): h0 = sv, by bisection in log scale
        def bis(lo, hi, dec):
            for _ in range(200):
                mid = (lo + hi) / 2
                if (h0(mid) > sv) == dec:
                    lo = mid
                else:
                    hi = mid
            return (lo + hi) / 2
        a = bis(mp.mpf(10) ** -300, mp.mpf(1) / 4, True)
        b = bis(mp.mpf(1) / 4, 1 - mp.mpf(10) ** -30, False)
        return a, b

    def inner(u1):
        sv = c - h1(u1)
        if sv < hmin:
            return u1
        a, b = roots(sv)
        return min(a, u1) + (u1 - b if b < u1 else 0)

    # u1 = e^-t near 0 and the rest; the integrand is smooth in t
    f = lambda t: inner(mp.e ** (-t)) * mp.e ** (-t)
    pts = [0, mp.log(4), 2, 5, 10, 20, 40, 80, 200]
    return 2 * mp.quad(f, pts)


def limit_tail(z):
    from ad_law import upper_tail  # Anderson and Darling's series and Smirnov's formula, mpmath
    return upper_tail(z)


# The correction table's sizes and points (battery/AdTailTable.h).
TABLE_N = [2, 3, 4, 5, 6, 7, 8, 10, 12, 15, 20, 25, 30, 40, 50]
POINT_N = (1, 2, 3, 5, 10, 20, 50)
TABLE_Z0, TABLE_DZ, TABLE_COUNT = 8.0, 1.0, 35  # z = 8, 9, ..., 42
ZMAX = 43.0


def richardson(n):
    """ln P(A^2 > z) on two grids and their Richardson extrapolation (the
    errors are second order in the steps): (z, lnP, error estimate)."""
    X = 65.0 + math.log(n)
    zs1, l1 = tail_law(n, ZMAX, X=X, dx=0.05, ds=0.02)
    zs2, l2 = tail_law(n, ZMAX, X=X, dx=0.025, ds=0.01)
    l1 = np.interp(zs2, zs1, l1)
    p1, p2 = np.exp(l1), np.exp(l2)
    pr = p2 + (p2 - p1) / 3.0
    return zs2, np.log(pr), np.abs(p2 - p1) / 3.0 / pr


def main():
    t0 = time.time()
    check = sys.argv[1:2] == ["check"]
    sizes = [int(a) for a in sys.argv[2:]] if check else [1] + TABLE_N
    if check:
        print("# /usr/bin/python3 tools/reference/ad_far_tail.py check %s > tools/reference/ad_far_tail_check.txt"
              % " ".join(map(str, sizes)))
    else:
        print("# /usr/bin/python3 tools/reference/ad_far_tail.py > tools/reference/ad_far_tail.txt")
    print("# P(A^2 > z) for n values by the programme over the order statistics on grids (dx, ds) = (0.05, 0.02)")
    print("# and (0.025, 0.01), Richardson-extrapolated; 'error' is the extrapolation's size (a bound of the")
    print("# finer grid's error, several times the extrapolated value's); 'limit' the n -> infinity law (mpmath).")
    body = [0.5, 1.0, 2.0, 3.0, 5.0]
    tz = [TABLE_Z0 + k * TABLE_DZ for k in range(TABLE_COUNT)]
    test_z = body + [z + 0.5 for z in tz[:-1]]
    limits = {}

    def limit(z):
        if z not in limits:
            mp.mp.dps = 30
            limits[z] = limit_tail(z)
        return limits[z]

    table = {}
    points = []
    for n in sorted(sizes):
        zs, lnP, err = richardson(n)
        print("n %d (%.0f s so far)" % (n, time.time() - t0))
        print("  z        P(A^2 > z)              error     limit law              ratio to limit")
        for z in sorted(set(test_z + tz)):
            p = float(np.exp(np.interp(z, zs, lnP)))
            e = float(np.interp(z, zs, err))
            lim = float(limit(z))
            line = "  %-6.2f   %.12e   %.1e   %.12e   %.6f" % (z, p, e, lim, p / lim)
            if n == 1:
                ex = float(ad_n1(z))
                line += "   closed form %.12e (%+.1e)" % (ex, p / ex - 1)
            if n == 2 and z in (1.0, 5.0, 12.5, 20.5, 30.5, 40.5):
                ex = float(ad_n2(z))
                line += "   integral %.12e (%+.1e)" % (ex, p / ex - 1)
            print(line)
            if z in tz and n in TABLE_N:
                table[(n, z)] = math.log(p / lim)
            if z in test_z and (check or n in POINT_N):
                points.append((n, z, p, e))
    print("# %.0f s" % (time.time() - t0))
    if check:
        with open("tests/battery/AdFarTailCheckReference.h", "w") as f:
            f.write("// Generated by tools/reference/ad_far_tail.py check (the law of A^2 of n\n")
            f.write("// uniform values at sizes between the tail table's); do not edit.\n")
            f.write("#pragma once\n\nnamespace adtailcheckref {\n\n")
            f.write("// n, z, P(A^2 > z), and the relative size of the integration's extrapolation.\n")
            f.write("struct Point { int n; double z, upper, error; };\n")
            f.write("inline constexpr Point POINTS[] = {\n")
            for n, z, p, e in points:
                f.write("    {%d, %r, %r, %.1e},\n" % (n, z, p, e))
            f.write("};\n\n}  // namespace adtailcheckref\n")
        return
    with open("battery/AdTailTable.h", "w") as f:
        f.write("// Generated by tools/reference/ad_far_tail.py; do not edit.\n")
        f.write("// ln(P_n(A^2 > z) / P(A^2 > z)) for n values against the limit law, at\n")
        f.write("// z = AD_TAIL_Z0 + k AD_TAIL_DZ, for the n of AD_TAIL_N.\n")
        f.write("#pragma once\n\n")
        f.write("inline constexpr double AD_TAIL_Z0 = %r, AD_TAIL_DZ = %r;\n" % (TABLE_Z0, TABLE_DZ))
        f.write("inline constexpr int AD_TAIL_COUNT = %d, AD_TAIL_SIZES = %d;\n" % (TABLE_COUNT, len(TABLE_N)))
        f.write("inline constexpr int AD_TAIL_N[AD_TAIL_SIZES] = {%s};\n" % ", ".join(map(str, TABLE_N)))
        f.write("inline constexpr double AD_TAIL[AD_TAIL_SIZES][AD_TAIL_COUNT] = {\n")
        for n in TABLE_N:
            f.write("    {%s},\n" % ", ".join("%.6f" % table[(n, z)] for z in tz))
        f.write("};\n")
    with open("tests/battery/AdFarTailReference.h", "w") as f:
        f.write("// Generated by tools/reference/ad_far_tail.py (the law of A^2 of n uniform\n")
        f.write("// values by integration over its order statistics); do not edit.\n")
        f.write("#pragma once\n\nnamespace adtailref {\n\n")
        f.write("// n, z (between the correction table's points), P(A^2 > z), and the\n")
        f.write("// relative size of the integration's extrapolation (a bound of its error).\n")
        f.write("struct Point { int n; double z, upper, error; };\n")
        f.write("inline constexpr Point POINTS[] = {\n")
        for n, z, p, e in points:
            f.write("    {%d, %r, %r, %.1e},\n" % (n, z, p, e))
        f.write("};\n\n}  // namespace adtailref\n")


if __name__ == "__main__":
    main()
