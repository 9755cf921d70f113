#pragma once
#include <cstdint>
#include <vector>

#include "battery/MergedChiSquare.h"
#include "battery/TESTthd.h"

// Random walk distance: the sequence read as consecutive walks of one even
// length L (+1 for a one, -1 for a zero) whose end points are compared with
// the binomial law by a chi-square over merged classes. L is the longest
// even length whose most extreme end point is still expected more than
// once among the seqLen / L walks.
// Walks shorter than this, where the statistic's exact law has too many
// outcomes to list, give " short": the chi-square law of their few merged
// classes shows its atoms (10^4 null sequences, L = 6 at 905, 1280 and 1810
// bits, 150 to 301 walks: largest atom 0.16-0.22 %). From L = 8 (2560 bits
// and more) the chi-square law holds (atoms 0.04-0.07 %).
constexpr int RWDST_CHI_SQUARE_LEAST_LENGTH = 8;

class RWDST : public TESTthd {
 public:
  RWDST();
  void RunTest() override;

  // The walk length the rule gives for n-bit sequences: the largest even L
  // with floor(n / L) > 2^L, or 0 when L = 2 already fails (n < 10).
  static int WalkLength(uint32_t n);

  // L, even, at least 2; 0 for sequences too short.
  int walkLength = 0;

 private:
  // Classes over the walks' counts of ones (end point 2 ones - L), built
  // once for the run's seqLen.
  MergedChiSquare classes_;
  std::vector<uint32_t> counts_;
  // The statistic's exact law, for the run's number of walks.
  ExactClassLaws exact_;
};
