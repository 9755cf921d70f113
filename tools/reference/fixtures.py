"""Shared pieces of the reference scripts in this folder.

The fixture sequences are the words of xorshift32 (13, 17, 5) from a seed,
stored as the program stores them: bit t is bit t mod 32 of word t / 32.
The scripts import this module from the repository root after
    sys.path.insert(0, os.path.dirname(__file__))
"""
from fractions import Fraction

import math

import mpmath as mp
import numpy as np
from scipy.special import bdtr, bdtrc


def xorshift_words(seed, count):
    """count words of xorshift32 (13, 17, 5) from seed, as Python ints."""
    x = seed
    out = []
    for _ in range(count):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out.append(x)
    return out


def bits(seed, n):
    """The first n bits of the xorshift32 words from seed, a list of 0 and 1."""
    words = xorshift_words(seed, n // 32 + 1)
    return [(words[t >> 5] >> (t & 31)) & 1 for t in range(n)]


def xorshift_array(seed, count):
    """The xorshift32 words from seed as a numpy uint32 array."""
    return np.array(xorshift_words(seed, count), dtype=np.uint32)


def unpack_bits(words, n):
    """Bits 0 .. n-1 of a numpy uint32 array (bit t is bit t mod 32 of word
    t / 32: little-endian bytes, each byte least significant bit first), as
    a uint8 array."""
    return np.unpackbits(words.astype("<u4").view(np.uint8), bitorder="little")[:n]


def bits_array(seed, n, dtype=np.int64):
    """The first n bits of the xorshift32 words from seed, a numpy array."""
    return unpack_bits(xorshift_array(seed, n // 32 + 1), n).astype(dtype)


def splitmix_words(seed, n_bits):
    """The buffer tools/nullrun fills for n_bits: n/32 + 2 words, two per
    splitmix64 output (low half first), a numpy uint32 array."""
    golden = 0x9E3779B97F4A7C15
    count = n_bits // 32 + 2
    outputs = (count + 1) // 2
    with np.errstate(over="ignore"):
        k = np.arange(1, outputs + 1, dtype=np.uint64)
        z = np.uint64(seed) + k * np.uint64(golden)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z = z ^ (z >> np.uint64(31))
    words = np.empty(2 * outputs, dtype=np.uint32)
    words[0::2] = (z & np.uint64(0xFFFFFFFF)).astype(np.uint32)
    words[1::2] = (z >> np.uint64(32)).astype(np.uint32)
    return words[:count]


def to_mpf(x):
    """x as an mpf at the working precision; a Fraction is divided out there."""
    if isinstance(x, Fraction):
        return mp.mpf(x.numerator) / x.denominator
    return mp.mpf(x)


def gamma_q(a, x):
    """The regularized upper incomplete gamma function Q(a, x); 1 for x <= 0."""
    x = to_mpf(x)
    if x <= 0:
        return mp.mpf(1)
    return mp.gammainc(mp.mpf(a), x, mp.inf, regularized=True)


def power_divergence_term(o, e, lam):
    """One class's term of the Cressie-Read power divergence of lambda = lam
    (Cressie and Read, JRSS B 46, 1984), in mpmath:
    2 / (lam (lam + 1)) [o ((o / e)^lam - 1) - lam (o - e)]."""
    o, e, lam = to_mpf(o), to_mpf(e), to_mpf(lam)
    return 2 / (lam * (lam + 1)) * (o * ((o / e) ** lam - 1) - lam * (o - e))


def cressie_read_half_term(o, e):
    """The power divergence's term of lambda = 1/2."""
    return power_divergence_term(o, e, mp.mpf(1) / 2)


def power_divergence_moment_p(lam, expected, t):
    """The p-value of a power divergence t over classes of these expected
    counts: t referred to a + b chi2(k - 1) with t's mean and variance to
    O(1/n) under the multinomial of n = sum expected draws (Cressie and Read
    1984, section 5; Read and Cressie 1988, appendix A11), T = sum 1 / p_i,
    the mean with the next term of each class's own at lambda = 1/2,
    3 / (128 e_i^2) (power_divergence_moments.py derives and checks it):
      E = k - 1 + [(l-1)(2 - 3k + T)/3 + (l-1)(l-2)(1 - 2k + T)/4] / n
      V = 2(k - 1) + [(2 - 2k - k^2 + T) + (l-1)(8 - 12k - 2k^2 + 6T)
          + (l-1)^2 (4 - 6k - 3k^2 + 5T)/3 + (l-1)(l-2)(2 - 4k + 2T)] / n
    (checked by exact enumeration in power_divergence_moments.py)."""
    lam = to_mpf(lam)
    e = [to_mpf(x) for x in expected]
    k = mp.mpf(len(e))
    n = sum(e)
    T = sum(n / x for x in e)
    l1, l2 = lam - 1, lam - 2
    mean = (k - 1) + (l1 * (2 - 3 * k + T) / 3 + l1 * l2 * (1 - 2 * k + T) / 4) / n
    if lam == mp.mpf(1) / 2:
        mean += sum(mp.mpf(3) / 128 / (x * x) for x in e)
    var = 2 * (k - 1) + ((2 - 2 * k - k * k + T) + l1 * (8 - 12 * k - 2 * k * k + 6 * T)
                         + l1 * l1 * (4 - 6 * k - 3 * k * k + 5 * T) / 3 + l1 * l2 * (2 - 4 * k + 2 * T)) / n
    x = (k - 1) + (to_mpf(t) - mean) * mp.sqrt(2 * (k - 1) / var)
    return chi2_tail(k - 1, max(x, mp.mpf(0)))


def chi2_tail(df, x):
    """P(chi-square with df degrees of freedom >= x) = Q(df / 2, x / 2)."""
    return gamma_q(mp.mpf(df) / 2, to_mpf(x) / 2)


def grid(lo, hi, step):
    """The program's parameter grid: lo, then + step (step >= 1) or times
    2^-step (step < 0) while at most hi; step 0 or a value <= 0 that cannot
    double stops after the value."""
    x = lo
    while x <= hi:
        yield x
        if step >= 1:
            x += step
        else:
            if step == 0 or x <= 0:
                return
            x <<= -step


# The randomised p-value of a two-class count (battery/RandomisedPValue.h),
# written apart: the hash of the bits, the uniform from it, the binomial law.
MASK = (1 << 64) - 1
GOLDEN = 0x9E3779B97F4A7C15


def mix64(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return z ^ (z >> 31)


def sequence_hash(b):
    """The hash of the bits: 64-bit chunks (bit t at bit t mod 64) folded
    in by xor, multiply, xor-shift; the tail chunk of the last bits, then
    the splitmix64 finaliser."""
    n = len(b)
    h = 0x6A09E667F3BCC909 ^ n
    chunk = lambda lo, hi: sum(b[i] << (i - lo) for i in range(lo, hi))
    whole = n // 32
    i = 0
    while i + 2 <= whole:
        h = ((h ^ chunk(32 * i, 32 * i + 64)) * GOLDEN) & MASK
        h ^= h >> 29
        i += 2
    tail = chunk(32 * i, n)  # at most one whole word and the partial one
    h = ((h ^ tail) * GOLDEN) & MASK
    return mix64(h)


def hash_uniform(h, salt):
    z = mix64(h ^ mix64((salt + GOLDEN) & MASK))
    return (mp.mpf(z >> 11) + mp.mpf(0.5)) / mp.mpf(2) ** 53


class HashDraws:
    """The smoothing's draws (battery/RandomisedPValue.cpp), written apart
    in doubles as the program makes them: the uniforms hash_uniform(h,
    salt + j), j = 0, 1, ... in order; normals by Box and Muller from two of
    them (r = sqrt(-2 ln u1), angle 2 pi u2, the cosine first, the sine
    the next normal); a chi-square of df degrees of freedom as 2 Gamma(df / 2),
    by Marsaglia and Tsang's rejection (ACM TOMS 26, 2000) for a shape
    a >= 1, as Gamma(a + 1) u^(1 / a) below."""

    def __init__(self, h, salt):
        self.h, self.salt, self.next, self.spare = h, salt, 0, None

    def uniform(self):
        u = float(hash_uniform(self.h, self.salt + self.next))
        self.next += 1
        return u

    def normal(self):
        if self.spare is not None:
            g, self.spare = self.spare, None
            return g
        r = math.sqrt(-2 * math.log(self.uniform()))
        angle = 6.283185307179586 * self.uniform()
        self.spare = r * math.sin(angle)
        return r * math.cos(angle)

    def gamma(self, a):
        d = a - 1.0 / 3
        c = 1 / math.sqrt(9 * d)
        while True:
            while True:
                x = self.normal()
                v = 1 + c * x
                if v > 0:
                    break
            v = v * v * v
            u = self.uniform()
            x2 = x * x
            if u < 1 - 0.0331 * x2 * x2:
                return d * v
            if math.log(u) < 0.5 * x2 + d * (1 - v + math.log(v)):
                return d * v

    def chi_square(self, df):
        if df <= 0:
            return 0.0
        a = df / 2.0
        if a >= 1:
            return 2 * self.gamma(a)
        g = self.gamma(a + 1)
        return 2 * g * self.uniform() ** (1 / a)


def shifted_squared_norm(squared, along, k, mu, draws):
    """|y + sqrt(mu) P g|^2 for g standard normal in k coordinates, P the
    projection off a unit vector w, y.w = along, |y|^2 = squared: the part
    along w, the normal Z along the rest of y, the chi-square (k - 2)
    across both."""
    across = mp.sqrt(max(mp.mpf(0), squared - along * along))
    z = draws.normal()
    w = draws.chi_square(k - 2)
    return along * along + (across + mp.sqrt(mu) * z) ** 2 + mu * w


def binom_upper(n, q, k):
    """P(C >= k), C binomial (n, q), by scipy's binomial tail."""
    if k <= 0:
        return mp.mpf(1)
    if k > n:
        return mp.mpf(0)
    return mp.mpf(float(bdtrc(k - 1, n, q)))


def binom_lower(n, q, k):
    if k < 0:
        return mp.mpf(0)
    if k >= n:
        return mp.mpf(1)
    return mp.mpf(float(bdtr(k, n, q)))


def binomial_randomised_p(n, q, c, u):
    """q a Fraction: the ranking by |k - n q| in exact arithmetic."""
    mean = n * q
    d = abs(c - mean)
    lo_far, hi_far = mean - d, mean + d
    floor = lambda x: x.numerator // x.denominator
    ceil = lambda x: -((-x.numerator) // x.denominator)
    qm = float(q)
    greater = binom_lower(n, qm, ceil(lo_far) - 1) + binom_upper(n, qm, floor(hi_far) + 1)
    at_least = binom_lower(n, qm, floor(lo_far)) + binom_upper(n, qm, ceil(hi_far))
    return min(greater, 1) + u * (min(at_least, 1) - min(greater, 1))


def smoothing_variance(k, least_expected):
    """The smoothing's shift variance s2 for the least likely class of k
    classes (battery/RandomisedPValue.h, SmoothingVariance), written apart:
    1/2 for two classes; else min(1/2, s^2) with
    s = max((20 (pi r)^(-(k - 2) / 2))^(2 / k), 1.5 / r),
    r = sqrt((k - 1) E_min)."""
    if k <= 2:
        return mp.mpf(1) / 2
    r = mp.sqrt((k - 1) * to_mpf(least_expected))
    ripple = (20 * (mp.pi * r) ** (-mp.mpf(k - 2) / 2)) ** (mp.mpf(2) / k)
    s = max(ripple, mp.mpf(3) / 2 / r)
    return min(mp.mpf(1) / 2, s * s)


def pearson_cumulants_equal(k, n):
    """Mean, variance and third cumulant of Pearson's X over k equally
    likely classes of n draws, exactly: X = (k / n) (F + n) - n with
    F = sum O_i (O_i - 1), whose moments are sums of the multinomial's
    factorial moments E prod O_i^(a_i) = n^(sum a_i) / k^(sum a_i) over one,
    two and three distinct classes ((x^(2))^2 = x^(4) + 4 x^(3) + 2 x^(2),
    (x^(2))^3 = x^(6) + 12 x^(5) + 38 x^(4) + 32 x^(3) + 4 x^(2))."""
    q = Fraction(1, k)

    def ff(a):
        r = 1
        for i in range(a):
            r *= n - i
        return r

    ef = k * ff(2) * q ** 2
    ef2 = k * (ff(4) * q ** 4 + 4 * ff(3) * q ** 3 + 2 * ff(2) * q ** 2) + k * (k - 1) * ff(4) * q ** 4
    ef3 = (k * (ff(6) * q ** 6 + 12 * ff(5) * q ** 5 + 38 * ff(4) * q ** 4 + 32 * ff(3) * q ** 3 + 4 * ff(2) * q ** 2)
           + 3 * k * (k - 1) * (ff(6) * q ** 6 + 4 * ff(5) * q ** 5 + 2 * ff(4) * q ** 4)
           + k * (k - 1) * (k - 2) * ff(6) * q ** 6)
    c = Fraction(k, n)
    mean = c * (ef + n) - n
    return mean, c ** 2 * (ef2 - ef ** 2), c ** 3 * (ef3 - 3 * ef * ef2 + 2 * ef ** 3)


def smoothed_law_p(x, k, mean, var, k3, s2):
    """The p-value of the smoothed statistic x (SmoothedChiSquareLaw),
    written apart: X's cumulants carried through the shift of relative size
    s2 (X' (1 + s2) = (sqrt(X) + sqrt(s2) Z)^2 + s2 W, W chi-square (k - 2)),
    the shifted scaled chi-square a + b chi2(nu) of X''s three cumulants,
    weighted towards chi-square (k - 1) as p_c^2 + (1 - p_c) p_t."""
    f = mp.mpf(k - 1)
    mean, var, k3, s2 = to_mpf(mean), to_mpf(var), to_mpf(k3), to_mpf(s2)
    pc = chi2_tail(k - 1, x)
    c = 1 + s2
    m = (mean + s2 * f) / c
    v = (var + 4 * s2 * mean + 2 * s2 ** 2 * f) / c ** 2
    c3 = (k3 + 12 * s2 * var + 24 * s2 ** 2 * mean + 8 * s2 ** 3 * f) / c ** 3
    if not (v > 0 and c3 > 0):
        return pc
    b = c3 / (4 * v)
    nu = v / (2 * b * b)
    a = m - b * nu
    pt = gamma_q(nu / 2, max(mp.mpf(0), to_mpf(x) - a) / (2 * b))
    return pc * pc + (1 - pc) * pt


# The exact law of a merged statistic (battery/MergedChiSquare.h,
# ExactClassLaw), written apart: the multinomial of N draws over classes of
# expected counts E (the rest, N - sum E, in no class), every count vector
# enumerated with numpy over its last two free counts; P(X > x) and
# P(X >= x), ties within 1e-9 (relative). The program enumerates this law
# where its outcomes are at most EXACT_CLASS_OUTCOMES; exact_class_applies
# is that rule (the program's estimate and budget), which says which of the
# fixtures' p-values come from the exact law.
EXACT_CLASS_OUTCOMES = 1e7


def exact_class_bounds(N, E, term, x):
    from scipy.special import gammaln
    K = len(E)
    q = [e / N for e in E]
    rest = 1 - sum(q)
    cells = q + ([rest] if rest > 1e-12 else [])
    lnq = np.log(np.array(cells))
    tol = 1e-9 * max(1.0, abs(x))
    sums = {"greater": 0.0, "atleast": 0.0}

    def window(n, p):
        # counts beyond 13 standard deviations of their conditional binomial
        # law weigh far less than 1e-30
        if p <= 0:
            return 0, 0
        p = min(p, 1.0)
        m, sd = n * p, math.sqrt(n * p * (1 - p))
        return max(0, int(math.floor(m - 13 * sd - 3))), min(n, int(math.ceil(m + 13 * sd + 3)))

    def leaves(prefix, left):
        # the last two cells: the second to last over its window, the last
        # taking what is left
        j = len(prefix)
        share = sum(cells[j:])
        lo, hi = window(left, cells[j] / share) if share > 0 else (0, 0)
        a = np.arange(lo, hi + 1)
        allc = [np.full(a.shape, c) for c in prefix] + [a, left - a]
        lp = gammaln(N + 1) - sum(gammaln(c + 1) for c in allc) + sum(c * l for c, l in zip(allc, lnq))
        v = sum(term(allc[i].astype(float), E[i]) for i in range(K))
        pr = np.exp(lp)
        sums["greater"] += float(pr[v > x + tol].sum())
        sums["atleast"] += float(pr[v >= x - tol].sum())

    def rec(prefix, left):
        j = len(prefix)
        if j == len(cells) - 2:
            leaves(prefix, left)
            return
        share = sum(cells[j:])
        lo, hi = window(left, cells[j] / share)
        for c in range(lo, hi + 1):
            rec(prefix + [c], left - c)

    if len(cells) == 1:
        allc = [np.array([N])]
        v = term(float(N), E[0])
        sums["greater"] += 1.0 if v > x + tol else 0.0
        sums["atleast"] += 1.0 if v >= x - tol else 0.0
    else:
        rec([], N)
    return sums["greater"], sums["atleast"]


EXACT_CLASS_OUTCOMES = 1e7
EXACT_BEFORE_SMOOTHING_EXPECTED = 1000


def exact_before_smoothing(N, E):
    """Whether a smoothed row (permutation t >= 3, windowed autocorrelation
    S = 2, 4) of N draws over classes expecting E takes the exact law
    instead (battery/MergedChiSquare.h, ExactLawBeforeSmoothing), written
    apart: a class expects fewer than 1,000 and the compositions of N into
    the classes (and a left-over cell) number at most 1e7."""
    cells = len(E) + (1 if sum(E) < N * (1 - 1e-12) else 0)
    return min(E) < EXACT_BEFORE_SMOOTHING_EXPECTED and math.comb(N + cells - 1, cells - 1) <= EXACT_CLASS_OUTCOMES


def exact_randomised_p(N, E, O, u):
    """P(X > x) + u P(X = x), X Pearson's statistic of N multinomial draws
    over classes expecting E, x that of the counts O (exact_class_bounds)."""
    x = float(sum(pearson_vec(float(o), e) for o, e in zip(O, E)))
    greater, at_least = exact_class_bounds(N, [float(e) for e in E], pearson_vec, x)
    return greater + float(u) * (at_least - greater)


def term_vec(term, o, e):
    o = np.asarray(o, dtype=float)
    return term(o, e)


def pearson_vec(o, e):
    return (o - e) ** 2 / e


def cressie_read_vec(o, e):
    return (8.0 / 3.0) * (o * (np.sqrt(o / e) - 1) - 0.5 * (o - e))


def exact_class_mode(N, E):
    """0: the program takes the continuous law; 1: its exact law; 2: either
    (its estimate lies where the enumeration may or may not stay within its
    budget)."""
    if len(E) < 2:
        return 0
    q = [e / N for e in E]
    rest = 1 - sum(q)
    rest = 0.0 if sum(q) > 1 - 1e-12 else rest

    def rng(n, p):
        if not p > 0:
            return 1
        p = min(p, 1.0)
        m, sd = n * p, math.sqrt(n * p * (1 - p))
        return min(n, math.ceil(m + 11 * sd + 2)) - max(0.0, math.floor(m - 11 * sd - 2)) + 1
    box = rng(N, rest)
    d = 0
    lncells = 0.0
    if rest > 0:
        lncells += math.log(rest)
        d += 1
    for k in range(len(E)):
        if k + 1 < len(E):
            box *= rng(N, q[k])
            d += 1
        if q[k] > 0:
            lncells += math.log(q[k])
    lndet = d * math.log(N) + lncells
    lnpmax = -0.5 * d * math.log(2 * math.pi) - 0.5 * lndet
    r2 = max(1.0, 2 * (lnpmax - math.log(1e-30)))
    lnball = 0.5 * d * math.log(math.pi) - math.lgamma(0.5 * d + 1) + 0.5 * d * math.log(r2)
    estimate = min(box, math.exp(lnball + 0.5 * lndet) + 1)
    # The outcomes the program visits run from a few per cent of the
    # estimate to about it: certain below a tenth of the budget.
    if estimate > 10 * EXACT_CLASS_OUTCOMES:
        return 0
    return 1 if estimate <= EXACT_CLASS_OUTCOMES / 10 else 2


def merged_p_reference(N, E, term_vec, x, continuous_p):
    """(continuous p, P(X > x), P(X >= x), mode) for a merged statistic x."""
    mode = exact_class_mode(N, E)
    if mode == 0:
        return continuous_p, -1.0, -1.0, 0
    g, a = exact_class_bounds(N, E, term_vec, x)
    return continuous_p, g, a, mode
