#!/usr/bin/python3
"""How two rows of a run depend on each other at the second level, from their
first-level p-values: the constants of battery/RowDependence.

Two rows judge the same sequences; row r's first-level p-values U_r1 .. U_rS
give its Kolmogorov-Smirnov distance D_r and Anderson-Darling statistic A_r,
and the run shows their p-values. Under the null hypothesis each row's
empirical process is asymptotically a Brownian bridge, and the Legendre
components z_j = S^(-1/2) sum_i sqrt(2j + 1) P_j(2 U_i - 1), j >= 1, are
asymptotically independent standard normals (A^2 = sum_j z_j^2 / (j (j + 1))
exactly, Anderson and Darling 1952). Two rows' components are jointly normal
with the cross-correlations rho_jl = E[sqrt(2j+1) P_j(2U - 1)
sqrt(2l+1) P_l(2V - 1)] of one sequence's pair (U, V).

The normal score h = Phi^-1(F(T)) of a row's statistic T (D or A^2) is an even
functional of the bridge, so its Wiener chaos expansion holds even orders
only. Its second-order part is (1/sqrt 2) z' C z - const with C the symmetric
matrix of the coefficients c_jj = E[h (z_j^2 - 1) / sqrt 2] on the diagonal and
c_jl / sqrt 2, c_jl = E[h z_j z_l], off it. For two rows the covariance of
their second-order parts is q = tr(C rho C rho'), so the correlation of the
rows' normal scores is q plus higher orders; for rows that are one and the
same (rho = I) it is 1 where q is s2 = tr(C^2), the second-order share. The
battery takes corr = q + ((1 - s2) / s2^2) q^2, which is q for weak pairs and
1 for identical ones (the higher orders lumped into the fourth).

Part 1 estimates C (j, l <= 6) for D and A^2 of n = 1,000 uniform values from
N replicates (numpy's PCG64, seed 1). Part 2 checks the rule on pairs of rows
of known first-level dependence: 10,000 runs of S = 1,000 sequences each,
the observed correlation of the two rows' normal scores (taken through the
statistics' laws of part 1) against the rule with the pair's rho from
2,000,000 draws. Run from the repository root (about 20 minutes):
    /usr/bin/python3 tools/reference/gof_row_dependence.py > tools/reference/gof_row_dependence.txt
"""
import numpy as np
import scipy.special as sp
import scipy.stats as st

J = 6
N = 400000
CHUNK = 4000
n = 1000
rng = np.random.default_rng(1)
idx = np.arange(1, n + 1)


def statistics(u):
    """D and A^2 of each row of u (sorted along axis 1)."""
    d = np.maximum(idx / n - u, u - (idx - 1) / n).max(axis=1)
    a = -n - ((2 * idx - 1) * (np.log(u) + np.log1p(-u[:, ::-1]))).sum(axis=1) / n
    return d, a


def legendre_components(u):
    x = 2 * u - 1
    return np.stack([np.sqrt(2 * j + 1) * sp.eval_legendre(j, x).sum(axis=1) / np.sqrt(u.shape[1])
                     for j in range(1, J + 1)], axis=1)


D, A, Z = [], [], []
for _ in range(N // CHUNK):
    u = np.sort(rng.random((CHUNK, n)), axis=1)
    d, a = statistics(u)
    D.append(d)
    A.append(a)
    Z.append(legendre_components(u))
D = np.concatenate(D)
A = np.concatenate(A)
Z = np.concatenate(Z)
ref = {"KS": np.sort(D), "AD": np.sort(A)}


def normal_score(name, t):
    r = np.searchsorted(ref[name], t, side="left") + 0.5
    return st.norm.ppf(r / (len(ref[name]) + 1))


print("# Part 1: second-order coefficients of the normal score of each statistic,")
print("# n = %d values, N = %d replicates" % (n, N))
C = {}
for name in ("KS", "AD"):
    h = normal_score(name, D if name == "KS" else A)
    c = np.zeros((J, J))
    se = np.zeros((J, J))
    for j in range(J):
        for l in range(J):
            H = (Z[:, j] ** 2 - 1) / np.sqrt(2) if j == l else Z[:, j] * Z[:, l]
            c[j, l] = np.mean(h * H)
            se[j, l] = np.std(h * H) / np.sqrt(N)
    M = np.where(np.eye(J) > 0, c, c / np.sqrt(2))
    s2 = np.trace(M @ M)
    C[name] = (M, s2)
    print("%s: c_jl (j, l = 1 .. %d), standard error %.4f at most" % (name, J, se.max()))
    for j in range(J):
        print("   " + " ".join("%8.5f" % v for v in c[j]))
    print("   second-order share s2 = tr(C^2) = %.5f, saturation (1 - s2) / s2^2 = %.5f" % (s2, (1 - s2) / s2 ** 2))
    print("   correlation of h with the statistic: %.4f" % np.corrcoef(h, D if name == "KS" else A)[0, 1])


def rule(name, rho):
    M, s2 = C[name]
    q = np.trace(M @ rho @ M @ rho.T)
    return q + (1 - s2) / s2 ** 2 * q * abs(q)


def pair_rho(draw, count=2000000):
    u, v = draw(count)
    zu = np.stack([np.sqrt(2 * j + 1) * sp.eval_legendre(j, 2 * u - 1) for j in range(1, J + 1)], axis=1)
    zv = np.stack([np.sqrt(2 * j + 1) * sp.eval_legendre(j, 2 * v - 1) for j in range(1, J + 1)], axis=1)
    return zu.T @ zv / count


def gauss(rho1):
    def draw(m):
        x = rng.standard_normal(m)
        y = rho1 * x + np.sqrt(1 - rho1 ** 2) * rng.standard_normal(m)
        return st.norm.cdf(x), st.norm.cdf(y)
    return draw


def two_sided(rho1):
    def draw(m):
        x = rng.standard_normal(m)
        y = rho1 * x + np.sqrt(1 - rho1 ** 2) * rng.standard_normal(m)
        return st.norm.cdf(x), 2 * st.norm.sf(np.abs(y))
    return draw


def chi_overlap(k, shared):
    def draw(m):
        x = rng.standard_normal((m, 2 * k - shared)) ** 2
        return st.chi2.sf(x[:, :k].sum(axis=1), k), st.chi2.sf(x[:, k - shared:].sum(axis=1), k)
    return draw


def doubling(m):
    u = rng.random(m)
    return u, np.mod(2 * u, 1.0)


def minimum_of_two(m):
    u = rng.random(m)
    w = rng.random(m)
    return u, 1 - (1 - np.minimum(u, w)) ** 2


PAIRS = [
    ("normal scores correlated 0.3", gauss(0.3)),
    ("normal scores correlated 0.6", gauss(0.6)),
    ("normal scores correlated 0.9", gauss(0.9)),
    ("one-sided and two-sided, 0.95", two_sided(0.95)),
    ("chi-square(4), 2 of 4 shared", chi_overlap(4, 2)),
    ("chi-square(8), 6 of 8 shared", chi_overlap(8, 6)),
    ("V = 2U mod 1", doubling),
    ("V from min(U, W)", minimum_of_two),
    ("the same row twice", gauss(1.0)),
]
RUNS = 10000
S = 1000
print()
print("# Part 2: two rows, %d runs of S = %d sequences: the correlation of their normal scores," % (RUNS, S))
print("# observed (standard error about %.3f) and by the rule" % (1 / np.sqrt(RUNS)))
print("%-34s %8s %8s %8s %8s" % ("pair", "KS obs", "KS rule", "AD obs", "AD rule"))
for label, draw in PAIRS:
    rho = pair_rho(draw)
    hk = [[], []]
    ha = [[], []]
    for _ in range(RUNS // 100):
        u, v = draw(100 * S)
        for row, w in enumerate((u, v)):
            w = np.sort(np.clip(w.reshape(100, S), 1e-300, 1 - 1e-16), axis=1)
            d = np.maximum(np.arange(1, S + 1) / S - w, w - np.arange(S) / S).max(axis=1)
            i = np.arange(1, S + 1)
            a = -S - ((2 * i - 1) * (np.log(w) + np.log1p(-w[:, ::-1]))).sum(axis=1) / S
            # the laws of part 1 are those of n = 1,000 = S values
            hk[row].append(normal_score("KS", d))
            ha[row].append(normal_score("AD", a))
    ck = np.corrcoef(np.concatenate(hk[0]), np.concatenate(hk[1]))[0, 1]
    ca = np.corrcoef(np.concatenate(ha[0]), np.concatenate(ha[1]))[0, 1]
    print("%-34s %8.4f %8.4f %8.4f %8.4f" % (label, ck, rule("KS", rho), ca, rule("AD", rho)))
