#pragma once
// The law of a statistic that takes finitely many values, given as its
// values and their probabilities, and the randomised p-value of an
// observed value: P(X > x) + u P(X = x), u uniform in (0, 1), exactly
// uniform under that law. Values within 1e-10 of one another (relative)
// are one value, so a caller may compute the observed statistic in another
// order of operations than the law's.
#include <cstdint>
#include <utility>
#include <vector>

// A p-value made of the sequence's bits alone takes at most 2^n values on
// sequences of n bits, each at least 2^-n likely: below 10 bits its atoms
// exceed 0.1 % whatever the law, below 16 a randomised p-value's uniform is
// drawn from too few sequences to spread its atoms out (10^4 sequences of
// 12 bits: the Pearson column's p-value 7e-14). Rows of such tests are
// " short" on sequences shorter than this.
constexpr uint32_t MIN_RANDOMISED_BITS = 16;

class DiscreteLaw {
 public:
  DiscreteLaw() = default;
  // (value, probability) pairs in any order; equal values are merged.
  explicit DiscreteLaw(std::vector<std::pair<double, double>> outcomes);

  bool Empty() const { return x_.empty(); }
  // P(X > x) and P(X = x) (0 when x is not a value of the law).
  void TailAt(double x, double& greater, double& atom) const;
  // P(X > x) + u P(X = x), within [0, 1].
  double RandomisedPValue(double x, double u) const;

 private:
  std::vector<double> x_;     // the values, ascending
  std::vector<double> tail_;  // P(X >= x_[i]); tail_[size] = 0
};
