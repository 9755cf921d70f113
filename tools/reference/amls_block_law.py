#!/usr/bin/python3
"""An independent check of the exact AMLS block-count law
(tools/reference/amls_block_law.cpp, battery/AmlsLawTable.cpp).

1. Enumeration. Every block of B = 2, 4, 8 and 16 bits fed pair by pair to
   the test's tree as the test feeds it (nodes 1 .. B - 1, XOR child 2k,
   equal child 2k + 1, bits sent past node B - 1 dropped): (a) the count's
   law equals the law of the unbounded tree (no depth limit); (b) the
   block's last pair extracts nothing only in the two constant blocks, so
   that only they read on past the block's end; (c) the recursion below
   gives the same law as the enumeration of every input of n <= 16 bits
   (exact fractions); (d) for B = 32 .. 512, by a recursion over the last
   pair, the last pair extracts nothing with probability 2^(1 - B), as only
   the constant blocks would.
2. The recursion, written again here on numpy arrays: the joint law of the
   count c and the weight w of n fair bits,
   J(n)[c, w] = sum over u, c1 of J(n/2)[c1, u] * J(n/2 - u)[c - u - c1, (w - u) / 2]
   (an odd last bit adds 0 or 1 to w), and the root's law
   sum over u, c1 of J(B/2)[c1, u] * (marginal of J(B/2 - u))[c - u - c1].
   It gives the law of a block of 1024 bits (L = 1); the table's law of
   L = 1 must agree with it.

Writes tests/battery/AmlsBlockLawReference.h (the law of L = 1 from this
script) and prints the checks (the committed tools/reference/amls_block_law_check.txt).
Run from the repository root (about 10 minutes):
    /usr/bin/python3 tools/reference/amls_block_law.py > tools/reference/amls_block_law_check.txt
"""
import itertools
import os
import re
import sys
from fractions import Fraction

import numpy as np


def tree_count(bits, limit=None):
    """(count, bits extracted by the last pair) of `bits` fed to node 1 of
    the tree one by one (node 1 compares them in pairs), nodes from `limit`
    on dropping what they get (None: no limit)."""
    full, held = {}, {}
    ext = [0]

    def feed(k, b):
        while limit is None or k < limit:
            if not full.get(k):
                full[k] = True
                held[k] = b
                return
            full[k] = False
            a = held[k]
            if a != b:
                ext[0] += 1
                b = 1
            else:
                feed(2 * k + 1, a)
                b = 0
            k *= 2

    before = 0
    for t, b in enumerate(bits):
        if t == len(bits) - 2:
            before = ext[0]
        feed(1, b)
    return ext[0], ext[0] - before


def joint_laws_exact(nmax):
    """J(n) as dicts {(c, w): Fraction} for n <= nmax."""
    J = [None] * (nmax + 1)
    J[0] = {(0, 0): Fraction(1)}
    J[1] = {(0, 0): Fraction(1, 2), (0, 1): Fraction(1, 2)}
    for n in range(2, nmax + 1):
        p = n // 2
        out = {}
        for (c1, u), a in J[p].items():
            for (c2, w2), e in J[p - u].items():
                key = (u + c1 + c2, u + 2 * w2)
                out[key] = out.get(key, 0) + a * e
        if n % 2:
            odd = {}
            for (c, w), x in out.items():
                odd[(c, w)] = odd.get((c, w), 0) + x / 2
                odd[(c, w + 1)] = odd.get((c, w + 1), 0) + x / 2
            out = odd
        J[n] = out
    return J


def enumeration(out):
    J = joint_laws_exact(16)
    for n in range(2, 17):
        law = {}
        for bits in itertools.product((0, 1), repeat=n):
            c, _ = tree_count(bits)
            law[c] = law.get(c, 0) + Fraction(1, 2 ** n)
        rec = {}
        for (c, w), x in J[n].items():
            rec[c] = rec.get(c, 0) + x
        out.append('n %2d: the recursion %s the enumeration' % (n, 'equals' if rec == law else 'differs from'))
        assert rec == law
    for B in (2, 4, 8, 16):
        limited, unlimited, silent = {}, {}, []
        for bits in itertools.product((0, 1), repeat=B):
            c, last = tree_count(bits, B)
            limited[c] = limited.get(c, 0) + 1
            unlimited[tree_count(bits)[0]] = unlimited.get(tree_count(bits)[0], 0) + 1
            if last == 0:
                silent.append(bits)
        constant = sorted(silent) == [tuple([0] * B), tuple([1] * B)]
        out.append('B %2d: the law with nodes 1 .. B - 1 %s the unbounded tree\'s; the last pair extracts nothing '
                   'only in the constant blocks: %s' % (B, 'equals' if limited == unlimited else 'differs from',
                                                       constant))
        assert limited == unlimited and constant
    for B in (32, 64, 128, 256, 512):
        x = silent_last_pair(B)
        out.append('B %4d: P(the last pair extracts nothing) = %.6g, 2^(1 - B) = %.6g' % (B, x, 2.0 ** (1 - B)))
        assert abs(x / 2.0 ** (1 - B) - 1) < 1e-9


def silent_last_pair(B):
    """P(the last pair of B fair bits extracts nothing), by a recursion
    over (weight w, last input bit l, whether the last input extracted
    something in the subtree f): for an even input, an unequal last pair
    (the XOR child's last input is 1) extracts; an equal one extracts
    when the XOR child's last input (0) or the equal child's (the pair's
    value) extracts in their subtrees."""
    G = [None] * (B + 1)
    G[0] = np.zeros((1, 2, 2))
    G[0][0, 0, 0] = 1
    G[1] = np.zeros((2, 2, 2))
    G[1][0, 0, 0] = G[1][1, 1, 0] = 0.5
    for n in list(range(2, B // 2 + 1)) + [B]:
        p = n // 2
        g = np.zeros((n + 1, 2, 2))
        for W in range(p + 1):
            E = G[p - W]
            we = np.arange(E.shape[0])
            for fx in (0, 1):
                a1 = G[p][W, 1, fx]
                if a1:
                    total = E.sum(axis=(1, 2))
                    g[W + 2 * we, 0, 1] += a1 * total / 2
                    g[W + 2 * we, 1, 1] += a1 * total / 2
                a0 = G[p][W, 0, fx]
                if a0:
                    for le in (0, 1):
                        for fe in (0, 1):
                            g[W + 2 * we, le, fx | fe] += a0 * E[:, le, fe]
        if n % 2:
            t = g.sum(axis=(1, 2))
            g = np.zeros((n + 1, 2, 2))
            g[:-1, 0, 0] += t[:-1] / 2
            g[1:, 1, 0] += t[:-1] / 2
        G[n] = g
    return G[B][:, :, 0].sum()


def joint_laws(nmax, floor=1e-40):
    J = [None] * (nmax + 1)
    J[0] = np.ones((1, 1))
    J[1] = np.array([[0.5, 0.5]])
    for n in range(2, nmax + 1):
        p = n // 2
        out = np.zeros((n + 1, n + 1))
        A = J[p]
        for u in range(A.shape[1]):
            col = A[:, u]
            E = J[p - u]
            for c1 in np.nonzero(col)[0]:
                out[u + c1:u + c1 + E.shape[0], u:u + 2 * E.shape[1]:2] += col[c1] * E
        if n % 2:
            odd = out * 0.5
            odd[:, 1:] += out[:, :-1] * 0.5
            out = odd
        out[out < floor] = 0.0
        rows = np.nonzero(out.any(axis=1))[0]
        cols = np.nonzero(out.any(axis=0))[0]
        J[n] = out[:rows[-1] + 1, :cols[-1] + 1]
    return J


def block_law(B):
    J = joint_laws(B // 2)
    A = J[B // 2]
    law = np.zeros(B + 1)
    for u in range(A.shape[1]):
        col = A[:, u]
        m = J[B // 2 - u].sum(axis=1)
        for c1 in np.nonzero(col)[0]:
            law[u + c1:u + c1 + len(m)] += col[c1] * m
    return law


def table_law(L):
    """The law of L in battery/AmlsLawTable.cpp: (first, probabilities)."""
    src = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'battery', 'AmlsLawTable.cpp')).read()
    body = re.search(r'const double COUNT_%d\[\d+\] = \{(.*?)\};' % L, src, re.S).group(1)
    first = int(re.search(r'\{%d, (\d+), \d+,' % L, src).group(1))
    return first, [float(x) for x in body.replace(',', ' ').split()]


def main():
    out = []
    enumeration(out)
    law = block_law(1024)
    first, table = table_law(1)
    worst = 0.0
    for i, x in enumerate(table):
        worst = max(worst, abs(x / law[first + i] - 1))
    kept = [c for c in range(len(law)) if law[c] >= 1e-30]
    out.append('L 1: the table holds counts %d .. %d, this script finds P >= 1e-30 for %d .. %d; '
               'largest relative difference %.2g' % (first, first + len(table) - 1, kept[0], kept[-1], worst))
    mean = sum(c * x for c, x in enumerate(law))
    var = sum((c - mean) ** 2 * x for c, x in enumerate(law))
    out.append('L 1: mean %.9f variance %.7f' % (mean, var))
    print('\n'.join(out))
    h = ['// Made by tools/reference/amls_block_law.py; do not edit.', '#pragma once', '',
         '// The law of the count of a block of 1024 random bits, from a recursion',
         '// written independently of the table generator: P(count = AMLS_L1_FIRST + i).',
         'constexpr int AMLS_L1_FIRST = %d;' % kept[0], 'const double AMLS_L1_LAW[] = {']
    h += ['    %.17g,' % law[c] for c in range(kept[0], kept[-1] + 1)]
    h.append('};')
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests', 'battery',
                        'AmlsBlockLawReference.h')
    open(path, 'w').write('\n'.join(h) + '\n')


if __name__ == '__main__':
    main()
