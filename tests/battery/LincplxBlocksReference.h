// Made by tools/reference/lincplx_blocks.py; do not edit.
#pragma once

#include <cstdint>

// Per case: the fixture (xorshift32 seed, n bits), Len and Optimize length;
// the block length and count; the sums of L and J over the blocks and the
// FNV-1a hash of L_0, J_0, L_1, J_1, ...
struct LincplxBlocksRef { unsigned seed, n; int len, optlen; int M, N; int64_t sumL, sumJ; uint64_t hash; };

const LincplxBlocksRef LINCPLX_BLOCKS_REF[] = {
    {41, 1048576, 1000, 1, 1024, 1024, 524546, 262340, 0x0df7b3689972d129ull},
    {42, 1048576, 500, 0, 500, 2097, 524634, 262595, 0xe61c2ad9c362e0bcull},
    {43, 24072, 20, 1, 22, 1094, 12281, 6352, 0xe01a22f8408aeb84ull},
    {44, 300000, 64, 0, 64, 4687, 150966, 76177, 0x9c66586c2b3e7a68ull},
    {45, 36120, 129, 0, 129, 280, 18127, 9084, 0x33cfbffc583e9896ull},
    {46, 17577, 63, 0, 63, 279, 8845, 4518, 0xf4756e4c602db7a4ull},
    {47, 131072, 2000, 0, 2000, 65, 65011, 32659, 0xd1e3b6ac9025ac3bull},
    {48, 280000, 4000, 1, 4000, 70, 71680, 35722, 0x8b78b8e7ea397defull},
    {49, 1048576, 20000, 1, 22310, 47, 48128, 24191, 0x23ab54c6465db358ull},
    {50, 130832, 255, 0, 255, 513, 65559, 32925, 0xe7a11964862739cfull},
    {51, 132000, 1100, 0, 1100, 120, 66018, 33016, 0x520a9cfb7b2fe533ull},
};
