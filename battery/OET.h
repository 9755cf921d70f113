#pragma once
#include <cstdint>
#include <vector>

#include "battery/TESTthd.h"

// Overlapping entropy (approximate entropy): how much the entropy of the
// overlapping (m + 1)-bit patterns exceeds that of the m-bit patterns, the
// sequence read as a ring, for every m of the grid.
class OET : public TESTthd {
 public:
  void RunTest() override;

 private:
  // Counters of the longest pattern length of the grid, kept for the run.
  std::vector<uint64_t> counts_;
};

// Whether block length m is judged on sequences of n bits: its statistic
// is a likelihood ratio of pattern counts, whose chi-square law needs the
// (m + 1)-bit patterns to expect about 128 windows each (null runs of 10^4
// sequences: m = 6 fails at 2^13 bits, KS 1.5e-6, and holds at 2^14; m = 2
// fails at 64 and 96 bits). Shorter sequences give " short".
constexpr int OET_SPARE_BITS = 8;
inline bool OetJudged(uint64_t n, int m) { return m + OET_SPARE_BITS < 64 && n >= (uint64_t{1} << (m + OET_SPARE_BITS)); }

// chi^2 = 2 n (ln 2 - ApEn) of block length m, from the 2^(m + 1) counts of
// the (m + 1)-bit ring windows: 2 * sum of c ln(2 c / C), c running over the
// counts and C the count of the m-bit prefix they share (the n ln n terms of
// the two entropies cancel exactly, so the sum keeps its precision).
double OetChiSquare(const uint64_t* counts, int m);
