#include "battery/TWOBIT.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "battery/Bits.h"
#include "battery/Distributions.h"
#include "battery/RandomisedPValue.h"
#include "battery/RunState.h"

namespace {

// Tells this test's draws from the sequence's bits from other tests'.
constexpr uint64_t TWOBIT_SALT = 0x5457304200000000ull;

struct PairCounts {
  uint64_t ones = 0;  // ones among bits 0 .. n - 1
  uint64_t n11 = 0;   // pairs (t - 1, t), t = 1 .. n - 1, of two ones
};

// One pass, 64 bits at a time: bit j of `w & next` is set when bits j and
// j + 1 of the stretch are both ones, bit 63 taking its partner from the
// next stretch.
QV_POPCNT_CLONES PairCounts CountPairs(const uint32_t* words, uint64_t n) {
  PairCounts c;
  uint64_t i = 0;  // first bit of the stretch
  // Whole stretches whose last pair ends inside the sequence.
  for (; i + 64 < n; i += 64) {
    uint64_t w;
    std::memcpy(&w, words + i / 32, sizeof w);
    const uint64_t next = (w >> 1) | (static_cast<uint64_t>(words[i / 32 + 2] & 1u) << 63);
    c.ones += Popcount64(w);
    c.n11 += Popcount64(w & next);
  }
  // The last 1 .. 64 bits, i .. n - 1: pairs start at i .. n - 2.
  if (i < n) {
    const uint64_t left = n - i;
    uint64_t w;
    std::memcpy(&w, words + i / 32, sizeof w);
    if (left < 64) w &= (uint64_t(1) << left) - 1;
    c.ones += Popcount64(w);
    c.n11 += Popcount64(w & (w >> 1));
  }
  return c;
}

}  // namespace

double TWOBIT::Statistic(uint32_t n, uint64_t ones, uint64_t n11, uint64_t firstOnes, uint64_t lastOnes) {
  const uint64_t pairs = n - 1;
  const double c11 = double(n11), c10 = double(firstOnes - n11), c01 = double(lastOnes - n11);
  const double c00 = double(pairs) - c11 - c10 - c01;
  const double n1 = double(ones), n0 = double(n - ones);
  return 4.0 / double(pairs) * (c00 * c00 + c01 * c01 + c10 * c10 + c11 * c11) - 2.0 / double(n) * (n0 * n0 + n1 * n1) +
         1;
}

DiscreteLaw TWOBIT::ExactLaw(uint32_t n) {
  std::vector<double> lnFact(n + 1, 0.0);
  for (uint32_t k = 1; k <= n; ++k) lnFact[k] = lnFact[k - 1] + std::log(static_cast<double>(k));
  auto lnChoose = [&](int64_t a, int64_t b) { return lnFact[a] - lnFact[b] - lnFact[a - b]; };
  const double lnAll = n * std::log(2.0), lnFloor = std::log(1e-30);
  std::vector<std::pair<double, double>> outcomes;
  // The all-zero and the all-one sequence.
  outcomes.emplace_back(Statistic(n, 0, 0, 0, 0), std::exp(-lnAll));
  outcomes.emplace_back(Statistic(n, n, n - 1, n - 1, n - 1), std::exp(-lnAll));
  // Counts of ones beyond 12 standard deviations weigh less than 1e-30.
  const double sd = std::sqrt(n / 4.0);
  const int64_t kLo = std::max<int64_t>(1, static_cast<int64_t>(n / 2.0 - 12 * sd - 2));
  const int64_t kHi = std::min<int64_t>(n - 1, static_cast<int64_t>(n / 2.0 + 12 * sd + 2));
  for (int64_t k = kLo; k <= kHi; ++k) {
    const int64_t zeros = n - k;
    // The runs of ones gather within 12 standard deviations (below
    // sqrt(n) / 2) of k (n - k) / n; beyond them each weighs less than
    // 1e-30.
    const double mode = static_cast<double>(k) * static_cast<double>(zeros) / n;
    const int64_t rLo = std::max<int64_t>(1, static_cast<int64_t>(mode - 6 * std::sqrt(n) - 2));
    const int64_t rHi = std::min<int64_t>(k, static_cast<int64_t>(mode + 6 * std::sqrt(n) + 2));
    for (int64_t r = rLo; r <= rHi; ++r)
      for (int f = 0; f <= 1; ++f)
        for (int l = 0; l <= 1; ++l) {
          // The runs of zeros sit between the runs of ones, and before the
          // first and after the last when the sequence starts or ends with 0.
          const int64_t r0 = r - 1 + (1 - f) + (1 - l);
          if (r0 < 1 || r0 > zeros) continue;
          const double ln = lnChoose(k - 1, r - 1) + lnChoose(zeros - 1, r0 - 1) - lnAll;
          if (ln < lnFloor) continue;
          // Pairs of ones k - r; ones followed by a zero (among bits 0 ..
          // n - 2) r - l, preceded by one r - f.
          const uint64_t n11 = static_cast<uint64_t>(k - r);
          outcomes.emplace_back(Statistic(n, k, n11, n11 + (r - l), n11 + (r - f)), std::exp(ln));
        }
  }
  return DiscreteLaw(std::move(outcomes));
}

void TWOBIT::RunTest() {
  const uint64_t n = seqLen;
  if (n < 2 || n < MIN_RANDOMISED_BITS) {
    // One bit makes no pair: the statistic is not defined; a few bits
    // make too few sequences for a p-value without atoms.
    AddResult(PVALUE_SHORT, "Two-bit");
    return;
  }
  const PairCounts counts = CountPairs(seqBits, n);
  const uint64_t ones = counts.ones, n11 = counts.n11;
  const uint64_t firstOnes = ones - ReadBit(seqBits, n - 1);  // ones among bits 0 .. n - 2
  const uint64_t lastOnes = ones - ReadBit(seqBits, 0);       // ones among bits 1 .. n - 1
  const double x = Statistic(seqLen, ones, n11, firstOnes, lastOnes);
  if (n <= TWOBIT_EXACT_BITS) {
    if (lawBits_ != seqLen) {
      law_ = ExactLaw(seqLen);
      lawBits_ = seqLen;
    }
    const double u = HashUniform(SequenceHash(seqBits, n), TWOBIT_SALT);
    AddResult(law_.RandomisedPValue(x, u), "Two-bit");
    return;
  }
  AddResult(IncompleteGammaQ(1, x / 2), "Two-bit");
}
