#!/usr/bin/python3
"""Linear complexity L and jump count J of every block of the linear
complexity test, computed independently by a plain Berlekamp-Massey.

For each case (an xorshift32 (13, 17, 5) fixture from a seed, n bits, the
"Len" and "Optimize length" settings), the block length M and block count N
the test settles (the smallest remainder n mod m over len <= m < 1.2 len
when optimised), then for the N blocks of M bits, block i being bits
i M .. i M + M - 1: L and J by Berlekamp-Massey on Python integers used as
bit vectors (bit h of c is c_h; the discrepancy at j is the parity of c and
the bits s_j, s_(j-1), ... read backwards), checked on the first blocks of
each case against a list-based textbook version (both from amls_lincplx.py,
which checks them on every block of up to 12 bits). J counts the steps where
L changes (L <= j / 2 and a discrepancy of 1).

Printed per case: M, N, the sums of L and J and the FNV-1a 64-bit hash of
the sequence L_0, J_0, L_1, J_1, ... (h = (h xor v) * 0x100000001b3 modulo
2^64 from 0xcbf29ce484222325), which a change in any block's L or J alters.
Writes tests/battery/LincplxBlocksReference.h and prints the same figures
(the committed tools/reference/lincplx_blocks.txt). Run from the
repository root:
    /usr/bin/python3 tools/reference/lincplx_blocks.py > tools/reference/lincplx_blocks.txt
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from fixtures import bits as xorshift_bits  # noqa: E402
from amls_lincplx import block_length, bm_int, bm_list  # noqa: E402

# (seed, n, len, optlen): the window's default at 2^20 bits (1000 optimised
# to 1024), NIST's M = 500, lengths at and around 64-bit word edges, block
# counts around multiples of 256 (the groups of blocks the test runs at
# once) and a few blocks only, short and long blocks.
CASES = [
    (41, 1 << 20, 1000, 1),
    (42, 1 << 20, 500, 0),
    (43, 24072, 20, 1),
    (44, 300000, 64, 0),
    (45, 280 * 129, 129, 0),
    (46, 279 * 63, 63, 0),
    (47, 1 << 17, 2000, 0),
    (48, 280000, 4000, 1),
    (49, 1 << 20, 20000, 1),
    (50, 513 * 255 + 17, 255, 0),
    (51, 120 * 1100, 1100, 0),
]

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def main():
    lines = []
    h = ["// Made by tools/reference/lincplx_blocks.py; do not edit.", "#pragma once", "", "#include <cstdint>", "",
         "// Per case: the fixture (xorshift32 seed, n bits), Len and Optimize length;",
         "// the block length and count; the sums of L and J over the blocks and the",
         "// FNV-1a hash of L_0, J_0, L_1, J_1, ...",
         "struct LincplxBlocksRef { unsigned seed, n; int len, optlen; int M, N; int64_t sumL, sumJ; uint64_t hash; };",
         "", "const LincplxBlocksRef LINCPLX_BLOCKS_REF[] = {"]
    for seed, n, length, optlen in CASES:
        bits = xorshift_bits(seed, n)
        M = block_length(n, length, optlen)
        N = n // M
        hsh, sum_l, sum_j = FNV_OFFSET, 0, 0
        for i in range(N):
            block = bits[i * M:(i + 1) * M]
            L, J = bm_int(block)
            if i < 3 and M <= 2000:
                assert (L, J) == bm_list(block), (seed, i)
            sum_l += L
            sum_j += J
            for v in (L, J):
                hsh = ((hsh ^ v) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
        lines.append("seed %d n %d len %d optlen %d: M %d N %d sum L %d sum J %d hash 0x%016x"
                     % (seed, n, length, optlen, M, N, sum_l, sum_j, hsh))
        h.append("    {%d, %d, %d, %d, %d, %d, %d, %d, 0x%016xull}," % (seed, n, length, optlen, M, N, sum_l, sum_j, hsh))
    h.append("};")
    with open("tests/battery/LincplxBlocksReference.h", "w") as f:
        f.write("\n".join(h) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
