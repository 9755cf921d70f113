// The law of the Anderson-Darling statistic: the limit law and the finite-n
// law against Anderson and Darling's series evaluated in 50-digit mpmath
// (tools/reference/ad_law.py, points off the table's nodes), the finite-n
// law against its integral over the order statistics far into the tail
// (tools/reference/ad_far_tail.py, points between the table's nodes and at
// sizes between its own), and the finite-n law's shape: monotone and
// without a step for every n.
#include "battery/AdLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "battery/AdLawTable.h"
#include "tests/battery/AdFarTailCheckReference.h"
#include "tests/battery/AdFarTailReference.h"
#include "tests/battery/AdLawReference.h"
#include "tests/battery/NumericCheck.h"

namespace {

TEST(AdLimitUpperTail, MatchesTheSeries) {
  int tail = 0;
  for (const auto& c : adref::AD_LIMIT) {
    SCOPED_TRACE(testing::Message() << "z " << c.z);
    EXPECT_TRUE(NearReference(AdLimitUpperTail(c.z), c.upper, 1e-12));
    if (c.upper < 1e-15) ++tail;
  }
  EXPECT_GE(tail, 3);  // the reference reaches beyond p = 1e-15
}

TEST(AdLimitUpperTail, IsOneBelowTheTableAndZeroAtInfinity) {
  EXPECT_EQ(AdLimitUpperTail(0.0), 1.0);
  EXPECT_EQ(AdLimitUpperTail(0.0099), 1.0);
  EXPECT_EQ(AdLimitUpperTail(-1.0), 1.0);
  EXPECT_GT(AdLimitUpperTail(700.0), 0.0);
  EXPECT_EQ(AdLimitUpperTail(1e6), 0.0);
  EXPECT_EQ(AdLimitUpperTail(INFINITY), 0.0);
}

TEST(AdUpperTail, MatchesTheFiniteNLawEvaluatedFromTheSeries) {
  // The same formula evaluated in 50 digits from the series, in every form
  // of the correction and for n from 1 to 100,000.
  for (const auto& c : adref::AD_FINITE) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", z " << c.z);
    EXPECT_TRUE(NearReference(AdUpperTail(c.n, c.z), c.upper, 1e-12));
  }
}

TEST(AdUpperTail, MatchesTheExactLawFarIntoTheTail) {
  // From the body to p = 1e-18 (z = 41.5), n from 1 to 50 (the table's own
  // sizes, and 9 and 35 between them): within 1 % from z = 12 on, and within
  // 7 % in the body (the fit to simulation, n = 1 included, which the engine
  // never asks for); the far tail within twice the law all the more.
  int far = 0;
  auto check = [&far](int n, double z, double upper) {
    SCOPED_TRACE(testing::Message() << "n " << n << ", z " << z);
    const double p = AdUpperTail(n, z);
    if (z >= 12) {
      EXPECT_TRUE(NearReference(p, upper, 1e-2));
      if (upper < 1e-15) ++far;
    } else {
      EXPECT_TRUE(NearReference(p, upper, n == 1 ? 7e-2 : 2.5e-2));
    }
  };
  for (const auto& c : adtailref::POINTS) check(c.n, c.z, c.upper);
  for (const auto& c : adtailcheckref::POINTS) check(c.n, c.z, c.upper);
  EXPECT_GE(far, 70);
}

TEST(AdUpperTail, PastTheTableErrsLowAndNeverBelowItsBound) {
  // Past z = 42 the ratio to the limit law is held while the exact one keeps
  // growing: for n = 1 (closed form) the value lies below the exact law, and
  // for every n above 2 e^-(z + n) (every value below e^(-1 - z/n) or above
  // 1 - e^(-1 - z/n)).
  for (double z : {42.5, 50.0, 80.0, 200.0, 600.0}) {
    const double c = std::exp(-1 - z);
    const double exact = 4 * c / (1 + std::sqrt(1 - 4 * c));
    EXPECT_LE(AdUpperTail(1, z), exact) << z;
    EXPECT_GT(AdUpperTail(1, z), 0.5 * exact) << z;
    for (int n : {1, 2, 10, 100, 10000}) EXPECT_GE(AdUpperTail(n, z), 2 * std::exp(-(z + n))) << n << " " << z;
  }
}

// The z where the finite-n correction changes form: its distribution
// function x = 1 - p of the limit law crosses c(n) = 0.01265 + 0.1757 / n
// and 0.8.
double LimitQuantile(double p) {
  double lo = 0.0, hi = 100.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = 0.5 * (lo + hi);
    (AdLimitUpperTail(mid) > p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(AdUpperTail, IsMonotoneWithoutAStep) {
  // The former law rose from 0.09156 to 0.09184 across A^2 = 2. A grid of
  // step 1e-4 from 0 to 60, and pairs 1e-9 apart around every end of a
  // table piece or of a form of the correction: the p-value never rises,
  // and it falls by no more than a density bound allows (the densities
  // stay below 2.5; the largest, 2, is that of a single value).
  const std::vector<int> sizes = {0, 1, 2, 3, 5, 10, 50, 100, 1000, 100000};
  std::vector<double> ends = {AD_LAW_ZMIN, 2.0, 4.0};
  for (const auto& piece : AD_LAW) {
    if (piece.kind == 'u') {
      ends.push_back(1.0 / piece.b);
    } else {
      ends.push_back(piece.a);
      ends.push_back(piece.b);
    }
  }
  ends.push_back(LimitQuantile(0.2));
  for (int n : sizes)
    if (n > 0) ends.push_back(LimitQuantile(1.0 - (0.01265 + 0.1757 / n)));
  for (int n : sizes) {
    SCOPED_TRACE(testing::Message() << "n " << n);
    auto law = [n](double z) { return n == 0 ? AdLimitUpperTail(z) : AdUpperTail(n, z); };
    int rises = 0, steps = 0;
    double prev = law(0.0);
    EXPECT_EQ(prev, 1.0);
    for (int i = 1; i <= 600000; ++i) {
      const double p = law(i * 1e-4);
      EXPECT_GE(p, 0.0);
      if (p > prev) ++rises;
      if (prev - p > 2.5e-4) ++steps;
      prev = p;
    }
    EXPECT_EQ(rises, 0);
    EXPECT_EQ(steps, 0);
    for (double z : ends) {
      SCOPED_TRACE(testing::Message() << "z " << z);
      const double below = law(z - 1e-9), at = law(z), above = law(z + 1e-9);
      EXPECT_LE(at, below);
      EXPECT_LE(above, at);
      EXPECT_LE(below - above, 5e-9);
    }
  }
}

}  // namespace
