#pragma once
#include <cstdint>
#include <vector>

#include "battery/MergedChiSquare.h"
#include "battery/TESTthd.h"

// Short blocks: S-bit words whose bits lie d bits apart, counted over their
// 2^S values and judged by a chi-square with 2^S - 1 degrees of freedom,
// for every block size S and distance d of the grids. The statistic takes
// values on a lattice: its p-value is randomised over the lattice point's
// mass (ShortBlocksPValue), or for few two-bit words over its exact law's
// atom (SHORTBLK_EXACT_WORDS).
class SHORTBLK : public TESTthd {
 public:
  void RunTest() override;

 private:
  // The counts of the current S, grown to the largest 2^S the run needs
  // and kept from one sequence to the next.
  std::vector<uint32_t> counts_;
  ExactClassLaws exact_;  // two-bit words, few of them (SHORTBLK_EXACT_WORDS)
};

// Two-bit words, at most this many: the chi-square over their 4 values is
// judged by its exact multinomial law, randomised (ExactClassLaw): the
// chi-square law of the lattice is off there (10^4 sequences of 45 bits, 22
// words at the distance 22: KS 3e-24; 91 bits: the Pearson column 1.5e-127;
// 1024 bits, 512 words: 2e-43). More words leave too many outcomes to list
// (at 724 words the Pearson column is still 3e-15).
constexpr uint64_t SHORTBLK_EXACT_WORDS = 512;
// Beyond SHORTBLK_EXACT_WORDS and below this many two-bit words the row is
// " short": the lattice-randomised chi-square still bunches there (10^4
// null sequences, the Pearson column over 100 bins: 724 words 2.7e-15, 1024
// words 3.2e-10 and 5.0e-9) and the exact law has too many outcomes to list;
// from 2048 words it holds (four settings, Pearson >= 0.0046; 4096 words
// and more >= 0.11).
constexpr uint64_t SHORTBLK_LATTICE_LEAST_WORDS = 2048;

// Counts into counts[0 .. 2^S - 1] (which the caller clears) the words of
// ⌊⌊n/S⌋/d⌋ groups of d x S bits from bit 0: in a group that starts at bit
// b, word j (0 <= j < d) is bits b + j, b + j + d, ..., b + j + (S - 1) d,
// the first the most significant. Returns the number of words counted.
uint64_t CountShortBlocks(const uint32_t* words, uint64_t n, int S, uint64_t d, uint32_t* counts);

// The randomised p-value of the chi-square of the counts of `total` S-bit
// words over their 2^S values, u uniform in (0, 1): for S = 1 the exact
// binomial law's P(X > x) + u P(X = x); otherwise the chi-square law at a
// point of x's lattice cell chosen by u, between the cell's P(X > x) and
// P(X >= x).
double ShortBlocksPValue(int S, uint64_t total, const uint32_t* counts, double u);
