#pragma once
#include <cstdint>

#include "battery/DiscreteLaw.h"
#include "battery/TESTthd.h"

// Serial two-bit: the counts of the four overlapping bit pairs together
// with the counts of zeros and ones, a chi-square with 2 degrees of freedom.
// Up to TWOBIT_EXACT_BITS bits the statistic takes so few values that its
// exact law is used instead, the p-value randomised within its atom by the
// sequence's bits; below MIN_RANDOMISED_BITS the row is " short".
class TWOBIT : public TESTthd {
 public:
  void RunTest() override;

  // The exact law of the statistic on sequences of n fair bits (n >= 2):
  // it depends only on the ones k, their runs r and the first and last
  // bits, and C(k - 1, r - 1) C(n - k - 1, r0 - 1) sequences share them
  // (r0 the runs of zeros).
  static DiscreteLaw ExactLaw(uint32_t n);
  // The statistic of a sequence of n bits from those four numbers.
  static double Statistic(uint32_t n, uint64_t ones, uint64_t n11, uint64_t firstOnes, uint64_t lastOnes);

 private:
  DiscreteLaw law_;  // for lawBits_
  uint32_t lawBits_ = 0;
};

constexpr uint32_t TWOBIT_EXACT_BITS = 16384;
