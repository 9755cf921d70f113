#pragma once
#include <cstdint>

#include "battery/TESTthd.h"

// Cumulative sums: the largest excursion from zero of the partial sums of
// the bits taken as +1 and -1, walking forward and then backward. The
// excursion is a whole number, so its p-value is drawn within the
// excursion's atom (battery/RandomisedPValue.h) by a uniform hashed from the
// sequence's bits, one per pass.
class CUSUM : public TESTthd {
 public:
  void RunTest() override;
};

// The probability that a walk of n steps of +-1 reaches an excursion of at
// least z (z >= 1), with the standard cumulative sums series.
double CusumPValue(uint32_t n, uint32_t z);

// The exact probability that a walk of n steps of +-1 reaches an
// excursion of at least z: the same series of reflections with the walk's
// own binomial end point, 2 P(S >= z) + 2 sum over j >= 1 of (-1)^(j+1)
// P((2j - 1) z < S < (2j + 1) z) (Feller, vol. 1, III.7). The series above
// is its normal limit, off by far more than 10^4 sequences see below a few
// hundred steps.
double CusumExactPValue(uint32_t n, uint32_t z);

// Walks of at most this many steps are judged by the exact law (a few
// binomial tails per excursion); longer ones by the series, which the
// exact law then meets to within what 10^4 sequences see.
constexpr uint32_t CUSUM_EXACT_STEPS = 4096;

// The randomised p-value of an excursion z (1 <= z <= n): P(Z > z) +
// u P(Z = z), with P(Z >= z) from the exact law for n up to
// CUSUM_EXACT_STEPS and from the series above it, and P(Z > z) the same
// at z + 1 (0 when z = n: no walk of n steps goes further).
double CusumRandomisedPValue(uint32_t n, uint32_t z, double u);
