#pragma once
// The p-value of a merged statistic against its reference: the continuous
// law's p-value (mode 0), or within its exact law's atom [P(X > x),
// P(X >= x)] (mode 1; the program randomises within it), or either (mode 2,
// where the program's enumeration may or may not stay within its budget).
// The bounds come from tools/reference/fixtures.py (exact_class_bounds).
#include <gtest/gtest.h>

#include <cmath>

inline ::testing::AssertionResult MatchesMergedReference(double p, double continuous, double greater, double atLeast,
                                                         int mode) {
  const bool nearContinuous = std::fabs(p - continuous) <= 1e-9 * std::fabs(continuous) + 1e-14;
  const double tol = 1e-9 * atLeast + 1e-14;
  const bool withinAtom = greater >= 0 && p >= greater - tol && p <= atLeast + tol;
  if ((mode == 0 && nearContinuous) || (mode == 1 && withinAtom) || (mode == 2 && (withinAtom || nearContinuous)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "p " << p << " against continuous " << continuous << ", atom [" << greater
                                       << ", " << atLeast << "], mode " << mode;
}
