// The randomised p-values of the tests that read their uniform from a hash
// of sampled words (Rank, Short blocks, Long blocks, Linear complexity): a
// source whose sampled words repeat in every sequence, the rest random,
// still draws a new uniform for every sequence, so no row's p-values gather
// on one value. The same for the tests that hash every bit (Permutation,
// Windowed autocorrelation: their randomised and smoothed rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "NullLaw.h"
#include "battery/AUTOW.h"
#include "battery/LINCPLX.h"
#include "battery/LONGBLK.h"
#include "battery/PERM.h"
#include "battery/RANK.h"
#include "battery/RandomisedPValue.h"
#include "battery/SHORTBLK.h"

namespace {

constexpr uint32_t BITS = 1 << 16;
constexpr int SEQUENCES = 1000;

// The largest number of one row's p-values that are one and the same.
int LargestAtom(const std::vector<double>& values) {
  std::vector<double> v = values;
  std::sort(v.begin(), v.end());
  int largest = 0;
  for (size_t i = 0, j; i < v.size(); i = j) {
    for (j = i + 1; j < v.size() && v[j] == v[i]; ++j) {
    }
    largest = std::max(largest, static_cast<int>(j - i));
  }
  return largest;
}

struct Case {
  const char* name;
  int slot;
  void (*set)();
  std::unique_ptr<TESTthd> (*make)();
  const char* randomised;  // the labels of the randomised rows begin so
};

}  // namespace

TEST(SampledHash, RepeatedSampledWordsLeaveNoAtom) {
  const Case cases[] = {
      {"Rank", SLOT_RANK,
       [] {
         rankM = 1;
         rankRmin = 16, rankRmax = 1024, rankRstp = -1;
         rankCmin = -2, rankCmax = 2, rankCstp = 1;
       },
       [] { return std::unique_ptr<TESTthd>(new RANK); }, "Rank"},
      {"Short blocks", SLOT_SHORTBLK,
       [] {
         shortBlkSmin = 1, shortBlkSmax = 31, shortBlkSstp = -1;
         shortBlkDmin = 1, shortBlkDmax = 16, shortBlkDstp = -1;
       },
       [] { return std::unique_ptr<TESTthd>(new SHORTBLK); }, "Short blk"},
      {"Long blocks", SLOT_LONGBLK,
       [] { longBlkSmin = 8, longBlkSmax = 1 << 30, longBlkSstp = -2; },
       [] { return std::unique_ptr<TESTthd>(new LONGBLK); }, "Long blk"},
      {"Linear complexity", SLOT_LINCPLX,
       [] {
         liCoLen = 200;
         liCoOptlen = 1;
         liCoK = 0;
       },
       // LCjmp's p-value is not randomised (a chi-square of the jump counts).
       [] { return std::unique_ptr<TESTthd>(new LINCPLX); }, "LClen"},
      {"Permutation", SLOT_PERM,
       [] {
         permutationSmin = 8, permutationSmax = 16, permutationSstp = -1;
         permutationGmin = 2, permutationGmax = 5, permutationGstp = 1;
       },
       [] { return std::unique_ptr<TESTthd>(new PERM); }, "Permutation"},
      {"Windowed autocorrelation", SLOT_AUTOW,
       [] {
         autowSmin = 1, autowSmax = 4, autowSstp = -1;
         autowDmin = 1, autowDmax = 16, autowDstp = -1, autowMaxPv = 0;
         EnsureLnFactorial(autowSmax);  // the binomial law of the block sizes
       },
       [] { return std::unique_ptr<TESTthd>(new AUTOW); }, "AutoW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    seqLen = BITS;
    std::unique_ptr<TESTthd> test = c.make();
    const nullrun::NullLaw law = nullrun::RunNullLaw(*test, c.slot, BITS, SEQUENCES, 36, nullrun::RepeatSampledPairs(BITS));
    int rows = 0;
    for (const auto& [label, row] : law) {
      if (label.rfind(c.randomised, 0) != 0) continue;
      ++rows;
      // At most 0.1 % of a row's values alike: none of 1000.
      EXPECT_EQ(LargestAtom(row.pvalues), 1) << label;
    }
    EXPECT_GT(rows, 0);
  }
}
