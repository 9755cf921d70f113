#!/usr/bin/python3
"""The exact law of Pearson's statistic over a multinomial, far into its
upper tail, for the "Bino" column (the binomial threshold p-value) and the
Pearson column (m equal bins), computed here independently of the program.

The statistic is the program's own (battery/BinoLaw.h): over the classes,
each class expecting fewer than 25 values is "small" and its term
(O - e)^2 / e is rounded to the nearest multiple of 1/10 (when none is,
those expecting fewer than 200 and than twice the least; when fewer than two
classes are large, every class is small); the other terms stay exact. The
Pearson column's m equal bins expect e = n / m values each; from 25 on no bin
is small and the statistic is Pearson's X = sum (O - e)^2 / e.

Method: the multinomial counts are independent Poisson counts of means e_i
conditioned on their total being N. A dynamic programme over the classes
carries the joint law of (the count so far, the statistic so far on a
lattice). Nothing is pruned and nothing is approximated:
- lattice terms (the rounded small ones, and (O - e)^2 for an integer e) are
  carried exactly;
- an exact large-class term t is carried as floor(L t) on the lattice 1/L,
  so that the statistic T lies in [Y / L, (Y + K) / L) (Y the lattice sum,
  K the number of such classes): P(Y >= L t) <= P(T >= t) <= P(Y > L t - K)
  bracket every tail (the columns "lower" and "upper" below);
- a state whose lattice sum passes the table's cap, or whose count so far is
  so far from its expectation that (Cauchy-Schwarz over the classes still to
  come) every way back to the total N passes the cap, moves to an overflow
  kept per count (a convolution in the count alone), so the tail beyond the
  cap stays in every tail below it, exactly;
- the Pearson column's equal bins: the law of half the bins, then the two
  halves joined at each statistic asked for (the statistic and the count
  add); (O - e)^2 has the parity of O - e, so a bin's lattice step is 2.
All sums are of positive terms (double precision, about 1e-13 relative after
the programme), so the far tail keeps its relative precision.

Checks in the output: the whole law sums to 1; at N = 100 the p-value of 100
values all equal to 0.5 (every value in one class) against rational
arithmetic over the classes' counts (Fraction, exact).

Writes tests/battery/FarTailReference.h (count vectors with their exact
p-value bounds: body points and tail points down to about 1e-19) and prints
the laws' tails at every decade (tools/reference/far_tail_multinomial.txt).
Run from the repository root (about 40 minutes):
    /usr/bin/python3 tools/reference/far_tail_multinomial.py > tools/reference/far_tail_multinomial.txt
With the argument 25000 it prints the Bino column's law at N = 25,000 alone
(no class small: its two extreme classes summed exactly), writing no header
(about 20 minutes):
    /usr/bin/python3 tools/reference/far_tail_multinomial.py 25000 > tools/reference/far_tail_multinomial_25000.txt
"""
import math
import os
import sys
import time
from fractions import Fraction

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.dirname(__file__))
from bino_law import LATTICE, bino_classes, rounded  # noqa: E402

EXACT_BELOW = 25.0
PLAIN_EXACT_BELOW = 200.0
BLOCK = 64


def poisson_pmf(lam, top):
    return stats.poisson.pmf(np.arange(top + 1), lam)


def window(done, rest, N, capT, final):
    """The counts at which a state can be within the cap (and, for a law of
    every class (final), still end at N within it)."""
    lo, hi = 0, N
    if done > 0:
        r = math.sqrt(capT * done)
        lo, hi = max(lo, math.floor(done - r) - 1), min(hi, math.ceil(done + r) + 1)
    if not final:
        return lo, hi
    if rest > 0:
        r = math.sqrt(capT * rest)
        lo, hi = max(lo, math.floor(N - rest - r) - 1), min(hi, math.ceil(N - rest + r) + 1)
    else:
        lo, hi = max(lo, N), min(hi, N)
    return lo, hi


def programme(means, shifts, N, cap, capT, total_mean, parity_e=None, final=True):
    """The law of (count, lattice sum) over the classes of the given Poisson
    means, in order. shifts[i][o]: class i's lattice term at count o (in
    parity mode (parity_e = e, an integer) the pair of shifts of index
    floor(r / 2) for rows whose deviation so far is even / odd).
    total_mean: the means of all classes (final: the programme ends at the
    total N, and the classes still to come bound the window; otherwise it
    is half of a law, with no end).
    Returns (lo, A, over): A[c - lo, y] for c in [lo, hi], y <= cap;
    over[c] the mass whose lattice sum passed the cap, c <= N."""
    lo, hi = 0, 0
    A = np.zeros((1, cap + 1))
    A[0, 0] = 1.0
    over = np.zeros(N + 1)
    done = 0.0
    for i, lam in enumerate(means):
        pmf = poisson_pmf(lam, N)
        nz = np.nonzero(pmf > 0)[0]
        sh = shifts[i]
        done += lam
        nlo, nhi = window(done, total_mean - done, N, capT, final)
        B = np.zeros((nhi - nlo + 1, cap + 1))
        over_new = np.convolve(over, pmf)[:N + 1]
        k = i  # classes before this one
        for b0 in range(0, hi - lo + 1, BLOCK):
            blk = A[b0:b0 + BLOCK]
            nb = blk.shape[0]
            c0 = lo + b0
            cs = np.cumsum(blk[:, ::-1], axis=1)[:, ::-1]
            M = cs[:, 0]
            if not M.any():
                continue
            if parity_e is None:
                groups = [(0, 1)]
            else:
                first = (c0 - k * parity_e) % 2  # parity of the block's first row
                groups = [(0, 2), (1, 2)]
            for o in nz:
                w = pmf[o]
                t0 = c0 + o
                if t0 > N:
                    break
                for start, step in groups:
                    if parity_e is None:
                        s = sh[o]
                    else:
                        s = sh[o][(first + start) % 2]
                    rows = np.arange(start, nb, step)
                    if rows.size == 0:
                        continue
                    tg = t0 + rows
                    keep = tg <= N
                    rows, tg = rows[keep], tg[keep]
                    if rows.size == 0:
                        continue
                    inside = (tg >= nlo) & (tg <= nhi)
                    if s > cap or not inside.any():
                        over_new[tg] += w * M[rows]
                        continue
                    out = ~inside
                    if out.any():
                        over_new[tg[out]] += w * M[rows[out]]
                    r_in = rows[inside]
                    a, b = r_in[0], r_in[-1] + 1
                    ta = t0 + a - nlo
                    if step == 1:
                        B[ta:ta + (b - a), s:] += w * blk[a:b, :cap + 1 - s]
                        if s > 0:
                            over_new[t0 + a:t0 + b] += w * cs[a:b, cap + 1 - s]
                    else:
                        B[ta:ta + (b - a):2, s:] += w * blk[a:b:2, :cap + 1 - s]
                        if s > 0:
                            over_new[t0 + a:t0 + b:2] += w * cs[a:b:2, cap + 1 - s]
        A, lo, hi, over = B, nlo, nhi, over_new
    return lo, A, over


def suffix(v):
    return np.cumsum(v[::-1])[::-1]


class SequentialLaw:
    """Every class in one programme: P(Y >= y | S = N) for the lattice sum Y."""

    def __init__(self, means, shifts, N, cap, capT):
        total = sum(means)
        lo, A, over = programme(means, shifts, N, cap, capT, total)
        norm = stats.poisson.pmf(N, total)
        row = A[N - lo] / norm
        self.mass = (row.sum() + over[N] / norm)
        self.tail = np.append(suffix(row), 0.0) + over[N] / norm  # tail[y] = P(Y >= y), y <= cap + 1
        self.cap = cap

    def at_least(self, y):
        y = max(0, int(y))
        if y > self.cap + 1:
            raise ValueError("beyond the cap")
        return float(self.tail[y])


class EqualBinsLaw:
    """m equal bins of an integer e: the law of half the bins, joined. Index
    j = floor(r / 2) of r = sum (O - e)^2 per half; X = r / e."""

    def __init__(self, m, e, xcap):
        self.m, self.e = m, e
        self.N = m * e
        rcap = int(e * xcap) | 1  # odd: both parities keep j <= (rcap - 1) / 2
        self.jcap = (rcap - 1) // 2
        capT = rcap / e + 1
        o = np.arange(self.N + 1)
        d = o - e
        pair = [((dd * dd) // 2, (dd * dd) // 2) if dd % 2 == 0 else ((dd * dd - 1) // 2, (dd * dd + 1) // 2)
                for dd in d.tolist()]
        self.halves = {}
        for h in sorted({m // 2, m - m // 2}):
            # The window of a half: Cauchy-Schwarz over its own bins only.
            lo, A, over = programme([float(e)] * h, [pair] * h, self.N, self.jcap, capT, float(h * e), parity_e=e,
                                   final=False)
            self.halves[h] = (lo, A, over)
        self.h1, self.h2 = m // 2, m - m // 2
        self.norm = stats.poisson.pmf(self.N, self.N)

    def at_least(self, x):
        """P(X >= x) for a value x of the statistic, or for an array of them
        (r = e x rounded to the nearest integer)."""
        xs = np.atleast_1d(np.asarray(x, dtype=float))
        r_need = np.rint(self.e * xs).astype(np.int64)
        if (r_need > 2 * self.jcap).any():
            raise ValueError("beyond the cap")
        lo1, A1, over1 = self.halves[self.h1]
        lo2, A2, over2 = self.halves[self.h2]
        pmf2 = poisson_pmf(self.h2 * self.e, self.N)
        # Half 1 beyond its cap: every completion counts.
        total = np.full(xs.size, float(np.dot(over1, pmf2[::-1])))
        j1 = np.arange(self.jcap + 1)
        for c1 in range(lo1, lo1 + A1.shape[0]):
            c2 = self.N - c1
            row1 = A1[c1 - lo1]
            if not row1.any():
                continue
            pi = (c1 - self.h1 * self.e) % 2
            # r1 + r2 = 2 (j1 + j2) + 2 pi >= r_need  <=>  j1 + j2 >= need
            need = -((2 * pi - r_need) // 2)
            in2 = lo2 <= c2 < lo2 + A2.shape[0]
            s2 = np.append(suffix(A2[c2 - lo2]), 0.0) if in2 else np.zeros(self.jcap + 2)
            s2 = s2 + over2[c2]
            for q in range(xs.size):
                if r_need[q] <= 0:
                    continue
                idx = np.clip(need[q] - j1, 0, self.jcap + 1)
                total[q] += float(np.dot(row1, s2[idx]))
        out = total / self.norm
        out[r_need <= 0] = 1.0
        return out if np.ndim(x) else float(out[0])


# ---------------------------------------------------------------------------
# The Bino column.

def program_expected(expected, n):
    return [n * (ei / n) for ei in expected]


def bino_setup(N, L):
    """(e, small flags, shifts, K exact-term classes) with the small classes'
    rounded terms and the large ones' floor(L t) on the lattice 1/L."""
    expected, class_of = bino_classes(N)
    e = program_expected(expected, N)
    small = [ei < EXACT_BELOW for ei in e]
    if not any(small) and len(e) >= 3:
        # No class small: those expecting fewer than 200 and than twice the
        # least are summed exactly (the program's statistic rounds their
        # terms too).
        small = [ei < min(PLAIN_EXACT_BELOW, 2 * min(e)) for ei in e]
    if len(e) - sum(small) < 2:
        small = [True] * len(e)
    scale = L // LATTICE
    shifts = []
    for ei, s in zip(e, small):
        if s:
            shifts.append([scale * rounded(o, ei) for o in range(N + 1)])
        else:
            shifts.append([math.floor(L * ((o - ei) * (o - ei) / ei)) for o in range(N + 1)])
    return e, small, shifts, len(e) - sum(small), class_of


def bino_statistic(counts, e, small):
    """The program's statistic (its order of operations): (exact terms, rounded lattice sum)."""
    t, y = 0.0, 0
    for o, ei, s in zip(counts, e, small):
        if s:
            y += rounded(o, ei)
        else:
            d = o - ei
            t += d * d / ei
    return t + y / LATTICE, t, y


def bino_bounds(law, L, K, stat):
    """(lower, upper) of the p-value at the statistic: for a lattice
    statistic (K = 0) P(T > t) and P(T >= t); otherwise bounds of
    P(T >= t) from the floored lattice (one lattice unit of margin for the
    rounding of L t)."""
    t, texact, y = stat
    if K == 0:
        yy = y * (L // LATTICE)
        return law.at_least(yy + 1), law.at_least(yy)
    return law.at_least(math.ceil(L * t) + 1), law.at_least(math.floor(L * t) - K - 1)


def bino_vectors(e, N):
    """Count vectors of increasing statistic: the first class holds delta
    values above its expectation, taken one by one from the others in turn
    (largest first); delta from 0 up."""
    K = len(e)
    base = [int(math.floor(ei + 0.5)) for ei in e]
    others = sorted(range(1, K), key=lambda i: -e[i])
    i = 0
    while sum(base) != N:
        base[others[i % (K - 1)]] += 1 if sum(base) < N else -1
        i += 1
    for delta in range(0, N - base[0] + 1):
        c = list(base)
        c[0] += delta
        left = delta
        while left > 0:
            moved = False
            for k in others:
                if left and c[k] > 0:
                    c[k] -= 1
                    left -= 1
                    moved = True
            if not moved:
                break
        if left:
            return
        yield c


def cells_of(counts, class_of):
    """16 cell counts putting each class's count in its first cell."""
    cells = [0] * 16
    seen = set()
    for cell, k in enumerate(class_of):
        if k not in seen:
            cells[cell] = counts[k]
            seen.add(k)
    return cells


def pick(points, targets_body, decades):
    """From (p_upper, item) pairs sorted by statistic: for every body level
    the first item at or below it, and for every decade the first item at
    or below it (each item once)."""
    chosen = []
    for level in list(targets_body) + list(decades):
        for p, item in points:
            if p <= level:
                if item not in chosen:
                    chosen.append(item)
                break
    return chosen


BODY = (0.5, 0.1, 1e-2, 1e-3, 1e-4)
DECADES = [10.0 ** -k for k in range(5, 20)]


def rational_lattice_tail(N, e, y_obs):
    """P(Y > y_obs) and P(Y >= y_obs) for the all-small rounded statistic
    Y = sum rounded terms, exactly in rational arithmetic: the multinomial
    with p_i = e_i / sum e (the program's doubles as exact rationals), a
    programme over the classes keyed on (count, Y capped at y_obs + 1) that
    drops only states from which Y cannot reach y_obs (the classes still to
    come add at most 10 r^2 / e_min - 20 r + 10 E + K / 2 for r values
    left, E and e_min their expectations' sum and smallest, K their number)."""
    fe = [Fraction(x) for x in e]
    total = sum(fe)
    p = [x / total for x in fe]
    fact = [1]
    for i in range(1, N + 1):
        fact.append(fact[-1] * i)
    K = len(e)
    states = {(0, 0): Fraction(1)}
    for i in range(K):
        rest = e[i + 1:]
        terms = [rounded(o, e[i]) for o in range(N + 1)]
        powp = [Fraction(1)]
        for _ in range(N):
            powp.append(powp[-1] * p[i])
        nxt = {}
        for (c, y), w in states.items():
            for o in range(N - c + 1) if rest else [N - c]:
                y2 = min(y + terms[o], y_obs + 1)
                r = N - c - o
                if rest:
                    reach = 10 * r * r / min(rest) - 20 * r + 10 * sum(rest) + len(rest) / 2 + 1
                    if y2 + reach < y_obs:
                        continue
                key = (c + o, y2)
                nxt[key] = nxt.get(key, 0) + w * powp[o] / fact[o]
        states = nxt
    above = sum((w for (c, y), w in states.items() if c == N and y > y_obs), Fraction(0)) * fact[N]
    at_least = sum((w for (c, y), w in states.items() if c == N and y >= y_obs), Fraction(0)) * fact[N]
    return above, at_least


def run_bino(N, L, tcap, header_rows):
    t0 = time.time()
    e, small, shifts, K, class_of = bino_setup(N, L)
    kind = "lattice" if K == 0 else "mixed"
    cap = int(tcap * L)
    capT = tcap + len(e) + 1
    law = SequentialLaw(e, shifts, N, cap, capT)
    print("Bino, N = %d: %d classes expecting %s; %s (%d exact large terms), lattice 1/%d, cap T = %g; "
          "total mass %.15f (%.0f s)" % (N, len(e), ", ".join("%.6g" % x for x in e), kind, K, L, tcap,
                                         law.mass, time.time() - t0))
    # Decade crossings of the law (lattice sum Y / L; for mixed laws the
    # upper bound's statistic is K / L lower).
    print("  the tail at each decade: the smallest statistic t with P(T >= t) <= p (upper bound of the tail at t)")
    y = 0
    for p in [0.1, 0.01, 1e-3, 1e-4] + DECADES:
        while y <= cap and law.at_least(max(0, y - K - 1)) > p:
            y += 1
        if y > cap:
            break
        print("    p %-8.0e  t %9.3f  P(T >= t) in [%.6e, %.6e]" % (p, y / L, law.at_least(y + 1),
                                                                   law.at_least(max(0, y - K - 1))))
    points = []
    for counts in bino_vectors(e, N):
        stat = bino_statistic(counts, e, small)
        lo_, hi_ = bino_bounds(law, L, K, stat)
        if hi_ < 1e-21:
            break
        points.append((hi_, tuple(counts)))
    chosen = pick(points, BODY, DECADES)
    print("  count vectors (classes), statistic, p-value bounds:")
    for counts in chosen:
        stat = bino_statistic(counts, e, small)
        lo_, hi_ = bino_bounds(law, L, K, stat)
        print("    %-60s t %10.4f  [%.6e, %.6e]" % (list(counts), stat[0], lo_, hi_))
        header_rows.append((N, e, list(counts), cells_of(counts, class_of), K == 0, lo_, hi_))
    return law, e, small, K


def run_equal(m, n, xcap, header_rows):
    t0 = time.time()
    e = n // m
    assert e * m == n
    if e < EXACT_BELOW:
        # The program's lattice law: every bin small, its rounded term is
        # (O - e)^2 * 10 / e, here exact: one sequential programme.
        shifts = [[rounded(o, float(e)) for o in range(n + 1)]] * m
        law = SequentialLaw([float(e)] * m, shifts, n, int(xcap * LATTICE), xcap + m + 1)
        step = 1.0 / LATTICE
        at_least = lambda x: law.at_least(int(round(x * LATTICE)))
        print("Pearson column, %d bins of %d values (e = %d, lattice law, every bin small): total mass %.15f (%.0f s)"
              % (m, n, e, law.mass, time.time() - t0))
    else:
        law = EqualBinsLaw(m, e, xcap)
        step = 2.0 / e
        at_least = law.at_least
        print("Pearson column, %d bins of %d values (e = %d): halves of %d and %d bins (%.0f s)"
              % (m, n, e, law.h1, law.h2, time.time() - t0))
    print("  the tail at each decade: the smallest lattice x with P(X >= x) <= p; chi-square(m - 1) there")
    grid = np.arange(0.0, xcap - 2 * step, 1.0)
    tails = np.array([at_least(g) for g in grid]) if e < EXACT_BELOW else at_least(grid)
    for p in [0.1, 0.01, 1e-3, 1e-4] + DECADES:
        k = np.nonzero(tails <= p)[0]
        if k.size == 0:
            break
        # the smallest lattice point in (grid[k - 1], grid[k]] with a tail <= p
        lo_i = round((grid[k[0]] - 1.0) / step) if k[0] > 0 else 0
        hi_i = round(grid[k[0]] / step)
        while hi_i - lo_i > 1:
            mid = (lo_i + hi_i) // 2
            if at_least(mid * step) <= p:
                hi_i = mid
            else:
                lo_i = mid
        x = hi_i * step
        print("    p %-8.0e  x %9.4f  P(X >= x) %.6e  P(X > x) %.6e  chi2 %.6e" % (
            p, x, at_least(x), at_least(x + step), stats.chi2.sf(x, m - 1)))
    # Count vectors: bin 0 holds delta more, the others evenly fewer.
    points = []
    for delta in range(0, n - e + 1):
        c = [e] * m
        c[0] += delta
        for k in range(delta):
            c[1 + k % (m - 1)] -= 1
        if min(c) < 0:
            break
        X = sum((o - e) ** 2 for o in c) / e
        if X > xcap - 2 * step:
            break
        points.append((at_least(X), tuple(c)))
    chosen = pick(points, BODY, DECADES)
    print("  count vectors: delta (bin 0's excess), x, P(X > x), P(X >= x):")
    for c in chosen:
        X = sum((o - e) ** 2 for o in c) / e
        lo_, hi_ = at_least(X + step), at_least(X)
        print("    delta %4d  x %10.4f  [%.6e, %.6e]" % (c[0] - e, X, lo_, hi_))
        header_rows.append((m, n, list(c), lo_, hi_))
    return at_least


def main():
    t_start = time.time()
    bino_rows, bins_rows = [], []
    if sys.argv[1:] == ["25000"]:
        print("# /usr/bin/python3 tools/reference/far_tail_multinomial.py 25000 > "
              "tools/reference/far_tail_multinomial_25000.txt")
        run_bino(25000, 20, 220.0, [])
        print("# %.0f s" % (time.time() - t_start))
        return
    print("# /usr/bin/python3 tools/reference/far_tail_multinomial.py > tools/reference/far_tail_multinomial.txt")
    law100, e100, small100, _ = run_bino(100, LATTICE, 2000.0, bino_rows)
    # 100 values all 0.5: every value in the class [0.5, 0.6).
    counts = [0] * len(e100)
    _, class_of = bino_classes(100)
    counts[class_of[8]] = 100
    stat = bino_statistic(counts, e100, small100)
    lo_, hi_ = bino_bounds(law100, LATTICE, 0, stat)
    above, at_least = rational_lattice_tail(100, e100, stat[2])
    print("  100 values all 0.5: t %.1f, programme P(T > t) %.10e, P(T >= t) %.10e;" % (stat[0], lo_, hi_))
    print("    rational arithmetic: P(T > t) %.10e, P(T >= t) %.10e" % (float(above), float(at_least)))
    bino_rows.append((100, e100, counts, cells_of(counts, class_of), True, lo_, hi_))
    run_bino(1000, 100, 220.0, bino_rows)
    run_bino(9999, 50, 220.0, bino_rows)
    for m, n, xcap in ((10, 100, 700.0), (25, 650, 200.0), (32, 1024, 230.0), (50, 2500, 260.0), (100, 10000, 300.0)):
        run_equal(m, n, xcap, bins_rows)
    print("# %.0f s" % (time.time() - t_start))
    with open("tests/battery/FarTailReference.h", "w") as f:
        f.write("// Generated by tools/reference/far_tail_multinomial.py (the exact law of\n")
        f.write("// Pearson's statistic over the multinomial, far into its tail); do not edit.\n")
        f.write("#pragma once\n\nnamespace fartailref {\n\n")
        f.write("// The Bino column: N values, its classes' expected counts (as the program\n")
        f.write("// holds them), a count per class and the same as 16 cells; the p-value's\n")
        f.write("// exact bounds: a lattice law's P(T > t) and P(T >= t) (the randomised\n")
        f.write("// p-value lies between), otherwise bounds of P(T >= t).\n")
        f.write("struct BinoCase { int N; int classes; double expected[16]; int counts[16]; int cells[16]; "
                "bool lattice; double lower, upper; };\n")
        f.write("inline constexpr BinoCase BINO[] = {\n")
        for N, e, counts, cells, lat, lo_, hi_ in bino_rows:
            f.write("    {%d, %d, {%s}, {%s}, {%s}, %s, %r, %r},\n" % (
                N, len(e), ", ".join(repr(x) for x in e), ", ".join(map(str, counts)), ", ".join(map(str, cells)),
                "true" if lat else "false", lo_, hi_))
        f.write("};\n\n")
        f.write("// The Pearson column: m equal bins of n values, the counts, and the\n")
        f.write("// exact P(X > x) and P(X >= x) (the randomised p-value lies between).\n")
        f.write("struct BinsCase { int m, n; int bins[100]; double lower, upper; };\n")
        f.write("inline constexpr BinsCase BINS[] = {\n")
        for m, n, c, lo_, hi_ in bins_rows:
            f.write("    {%d, %d, {%s}, %r, %r},\n" % (m, n, ", ".join(map(str, c)), lo_, hi_))
        f.write("};\n\n}  // namespace fartailref\n")


if __name__ == "__main__":
    main()
