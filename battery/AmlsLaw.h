#pragma once
// The null law of the AMLS statistic: X = sum over N blocks of
// y = (count - mean)^2 / variance, the count being the bits the extractor
// tree takes from a block of L kbit of random bits. Built from the law of
// one block's count: exact for L <= 16, a fitted model beyond.
#include <cstdint>
#include <vector>

// Mean and variance of the bits extracted from one block of L kbit of random
// bits (L a power of two from 1 to 2^19); false for any other L.
bool AmlsMoments(int L, double& mean, double& variance);

// The exact law of the count of one block of L kbit (L = 1, 2, 4, 8, 16):
// P(count = first + i) for i < size, and the mass below `first` and above
// the last count (tools/reference/amls_block_law.cpp, battery/AmlsLawTable.cpp).
struct AmlsCountTable {
  int L;
  int first, size;
  double below, above;
  const double* p;
};
constexpr int AMLS_COUNT_TABLE_ROWS = 5;
extern const AmlsCountTable AMLS_COUNT_TABLES[AMLS_COUNT_TABLE_ROWS];

// The skewness and excess kurtosis of the count at block length L: from the
// exact law for L <= 16; beyond it, both fall by a nearly constant factor
// per doubling of L, and continue the least-squares line of their
// logarithms over L = 4, 8 and 16. False for an L without moments.
bool AmlsCountShape(int L, double& skewness, double& excess);

// The law of one block's count: P(count = first + i), and the mass outside
// [first, first + p.size() - 1].
struct AmlsCountLaw {
  int64_t first = 0;
  std::vector<double> p;
  double outside = 0;
};

// The count's law at block length L: the exact table for L <= 16; beyond,
// count = mean + normal - gamma on the integers, the two parts chosen to give
// the table's mean and variance and the skewness and excess kurtosis of
// AmlsCountShape. (The count's lower tail is exponential, not normal: a
// block whose bits are unbalanced extracts fewer bits, and each bit fewer
// costs a constant factor in probability; the gamma part carries that.)
// Made so from the exact laws of L = 2, 4, 8, the model of L = 16 is within
// 0.0006 of its exact law in distribution, and its tails of y are 0.99 of
// the exact ones at 1e-4 and 0.84 at 1e-15 (tools/reference/amls_sum_law.py).
// False for an L without moments.
bool AmlsCountLawOf(int L, AmlsCountLaw& law);

// The law of X over N blocks of L kbit. Below LATTICE_BLOCKS blocks, the
// exact law of X taken on a lattice: each block's y rounded to a multiple
// of `step` (1/16 up to 64 blocks, 1/8 up to 256, 1/4 beyond), so that the
// sum S of the rounded terms has the N-fold convolution of one block's
// rounded law as its law, exactly; its p-value P(S > s) + u P(S = s) is
// randomised over the lattice. From LATTICE_BLOCKS blocks on, X is judged
// by a + b chi2(nu) fitted to its first three cumulants, which is within a
// factor of 0.69 of the exact law down to 1e-15 there (0.49 at 512 blocks;
// tools/reference/amls_sum_law.py).
class AmlsLaw {
 public:
  static constexpr uint64_t LATTICE_BLOCKS = 1024;

  AmlsLaw() = default;
  AmlsLaw(int L, uint64_t blocks);

  // Adds one block's count to the sums X and S.
  void Add(int64_t count, double& X, int64_t& S) const {
    const double d = static_cast<double>(count) - mean_, y = d * d / variance_;
    X += y;
    // (A term beyond 10^15 steps lies beyond every law's table.)
    if (lattice) S += y / step < 1e15 ? static_cast<int64_t>(y / step + 0.5) : int64_t(1e15);
  }

  // The p-value of the sums over all blocks; u uniform on (0, 1) randomises
  // it over the lattice. Beyond the law's table the p-value is the mass
  // beyond it, an upper bound of the exact one.
  double PValue(double X, int64_t S, double u) const;

  uint64_t blocks = 0;
  bool lattice = false;
  double step = 0;
  // P(S = first + i) and P(S >= first + i) (lattice).
  int64_t first = 0;
  std::vector<double> pmf, tail;
  double beyond = 0;  // the mass the tables leave out (lattice)
  double a = 0, b = 1, nu = 1;  // the fitted law

 private:
  double mean_ = 0, variance_ = 1;
};
