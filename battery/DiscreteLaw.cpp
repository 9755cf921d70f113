/*
 * Sorts the outcomes, merging close values, and keeps suffix sums of their masses, so one binary
 * search gives P(X > x) and P(X = x) for the randomised p-value.
 */
#include "battery/DiscreteLaw.h"

#include <algorithm>
#include <cmath>

#include "battery/RandomisedPValue.h"

DiscreteLaw::DiscreteLaw(std::vector<std::pair<double, double>> outcomes) {
  std::sort(outcomes.begin(), outcomes.end());
  std::vector<double> mass;
  for (const auto& [x, p] : outcomes) {
    // Compares with the last kept value, so a chain of values each within tolerance of the one
    // before merges into the first.
    if (!x_.empty() && x - x_.back() <= 1e-10 * std::max(1.0, std::fabs(x))) {
      mass.back() += p;
      continue;
    }
    x_.push_back(x);
    mass.push_back(p);
  }
  tail_.assign(x_.size() + 1, 0.0);
  // Masses 0.2, 0.3, 0.5 give tails 1.0, 0.8, 0.5, 0.
  for (size_t i = x_.size(); i-- > 0;) tail_[i] = tail_[i + 1] + mass[i];
}

void DiscreteLaw::TailAt(double x, double& greater, double& atom) const {
  const double tolerance = 1e-10 * std::max(1.0, std::fabs(x));
  // lo..hi spans the values within tolerance of x; when there are none, lo equals hi and the atom
  // is 0.
  const size_t lo = std::lower_bound(x_.begin(), x_.end(), x - tolerance) - x_.begin();
  const size_t hi = std::upper_bound(x_.begin(), x_.end(), x + tolerance) - x_.begin();
  greater = tail_[hi];
  atom = tail_[lo] - tail_[hi];
}

double DiscreteLaw::RandomisedPValue(double x, double u) const {
  double greater, atom;
  TailAt(x, greater, atom);
  return ::RandomisedPValue(std::min(greater, 1.0), std::min(greater + atom, 1.0), u);
}
