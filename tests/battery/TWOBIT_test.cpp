#include "battery/TWOBIT.h"

#include <cmath>

#include "FirstTestsReference.h"
#include "TwoBitExactReference.h"
#include "NullLaw.h"
#include "SequenceFixture.h"
#include "battery/Distributions.h"

using TwoBitTest = SequenceFixture;

namespace {

// Whether p lies within the atom of the statistic's exact law at x: P(X > x)
// <= p <= P(X >= x), with a relative margin for the sums.
::testing::AssertionResult WithinAtom(double p, double greater, double atLeast) {
  if (p >= greater * (1 - 1e-9) - 1e-300 && p <= atLeast * (1 + 1e-9)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << p << " outside [" << greater << ", " << atLeast << "]";
}

}  // namespace

TEST_F(TwoBitTest, AgreesWithMpmathAndTheExactLaw) {
  // Up to TWOBIT_EXACT_BITS bits the p-value lies within the exact law's
  // atom (tools/reference/twobit_exact.py); beyond, it is the chi-square
  // law's (mpmath).
  for (const auto& ref : FIRST_TESTS_REF) {
    Xorshift(ref.seed, ref.n);
    TWOBIT test;
    const auto pairs = Run(test, SLOT_TWOBIT);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].label, "Two-bit");
    if (ref.n > TWOBIT_EXACT_BITS) {
      EXPECT_NEAR(pairs[0].p, ref.twoBitP, 1e-10 * ref.twoBitP) << "n " << ref.n;
      continue;
    }
    bool found = false;
    for (const auto& exact : TWOBIT_EXACT_REF)
      if (exact.seed == ref.seed && exact.n == ref.n) {
        found = true;
        EXPECT_TRUE(WithinAtom(pairs[0].p, exact.greater, exact.atLeast)) << "n " << ref.n;
      }
    EXPECT_TRUE(found) << "n " << ref.n;
  }
}

TEST_F(TwoBitTest, SmallCases) {
  TWOBIT test;
  // Two bits: one pair; and fewer than 16 bits in all: too few sequences
  // for a p-value without atoms.
  for (const char* bits : {"01", "1", "011010011010011"}) {
    FromText(bits);
    auto pairs = Run(test, SLOT_TWOBIT);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].p, PVALUE_SHORT) << bits;
  }

  Zeros(20);  // all zeros: X = 2n - 3, shared only with all ones
  auto pairs = Run(test, SLOT_TWOBIT);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(TWOBIT_EXACT_REF[0].seed, 0u);
  EXPECT_TRUE(WithinAtom(pairs[0].p, TWOBIT_EXACT_REF[0].greater, TWOBIT_EXACT_REF[0].atLeast));
}

TEST_F(TwoBitTest, PairsAcrossWordBoundariesAndPartialWordsCount) {
  // 33 and 65 bits with every bit set: X = 4(n-1) - 2n + 1, the largest
  // value, which only the two constant sequences take: P(X >= x) = 2^(1 - n).
  for (uint32_t n : {32u, 33u, 64u, 65u, 95u}) {
    Zeros(n);
    for (uint32_t t = 0; t < n; ++t) words[t >> 5] |= 1u << (t & 31);
    words[n / 32 + 1] = 0xFFFFFFFFu;  // spare bits must not count
    TWOBIT test;
    const auto pairs = Run(test, SLOT_TWOBIT);
    ASSERT_EQ(pairs.size(), 1u) << n;
    EXPECT_TRUE(WithinAtom(pairs[0].p, 0, std::ldexp(1.0, 1 - static_cast<int>(n)))) << n;
  }
}

TEST_F(TwoBitTest, CountsAgreeWithBitByBitCountingAtEveryLength) {
  // The statistic from counts made bit by bit; spare bits are ones and must
  // not count. The p-value lies within the atom of that statistic's exact
  // law.
  for (uint32_t n = 16; n <= 700; ++n) {
    Xorshift(n, n);
    uint64_t c[2][2] = {{0, 0}, {0, 0}}, ones = 0;
    for (uint32_t t = 0; t < n; ++t) {
      const uint32_t b = (words[t >> 5] >> (t & 31)) & 1u;
      ones += b;
      if (t > 0) ++c[(words[(t - 1) >> 5] >> ((t - 1) & 31)) & 1u][b];
    }
    const double n1 = double(ones), n0 = double(n - ones);
    const double x = 4.0 / double(n - 1) *
                         (double(c[0][0]) * c[0][0] + double(c[0][1]) * c[0][1] + double(c[1][0]) * c[1][0] +
                          double(c[1][1]) * c[1][1]) -
                     2.0 / double(n) * (n0 * n0 + n1 * n1) + 1;
    TWOBIT test;
    const auto pairs = Run(test, SLOT_TWOBIT);
    ASSERT_EQ(pairs.size(), 1u);
    double greater, atom;
    TWOBIT::ExactLaw(n).TailAt(x, greater, atom);
    ASSERT_GT(atom, 0) << n;
    EXPECT_TRUE(WithinAtom(pairs[0].p, greater, greater + atom)) << n;
  }
}

TEST(TwoBitExactLaw, SumsToOneAndMeetsTheChiSquareLaw) {
  // The law's mass, and its upper tail against chi-square with 2 degrees of
  // freedom at 16384 bits (its limit).
  const DiscreteLaw law = TWOBIT::ExactLaw(TWOBIT_EXACT_BITS);
  double greater, atom;
  law.TailAt(-1e9, greater, atom);
  EXPECT_NEAR(greater + atom, 1, 1e-10);  // a sum of millions of terms
  for (double x : {1.0, 4.0, 9.0}) {
    law.TailAt(x, greater, atom);
    EXPECT_NEAR(greater, IncompleteGammaQ(1, x / 2), 0.01) << x;
  }
}

TEST(TwoBitNullLaw, UniformOnGoodBits) {
  TWOBIT test;
  ExpectUniformNullLaw(test, SLOT_TWOBIT, 1 << 16, 300, 0x2B);
}
