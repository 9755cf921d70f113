#include "battery/AmlsLaw.h"

#include <algorithm>
#include <cmath>

#include "battery/Distributions.h"
#include "battery/RandomisedPValue.h"
#include "battery/RunState.h"

namespace {

// Mean and variance of the extracted-bit count per block, for L = 2^e kbit,
// e = 0 .. 19.
struct AmlsRow {
  double mean, variance;
};
const AmlsRow AMLS_TABLE[20] = {
    {884.719564, 60.4156},   {1820.68385, 98.7412},   {3725.93029, 160.152},   {7590.69212, 257.942},
    {15408.1471, 414.444},   {31185.9015, 669.282},   {62972.5529, 1074.7},    {126920.675, 1728.55},
    {255422.943, 2787.18},   {513409.181, 4553.51},   {1030968.14, 7387.99},   {2068656.44, 11824.6},
    {4148193.0, 18596.1},    {8313990.84, 30850.6},   {16656481.1, 48738.8},   {33359066.0, 81787.8},
    {66792761.8, 130832.0},  {133706252.0, 211032.0}, {267607860.0, 356404.0}, {535531827.0, 576283.0},
};

int Exponent(int L) {
  for (int e = 0; e < 20; ++e)
    if (L == (1 << e)) return e;
  return -1;
}

// Entries below this are dropped from the laws (their sum joins the mass
// left out).
constexpr double NEGLIGIBLE = 1e-45;
// The model's parts are kept where their probabilities reach this.
constexpr double MODEL_RANGE = 1e-40;

// P(x in [g - 1/2, g + 1/2)) for x of density exp(logDensity(x)), by
// Simpson's rule over the cell (the densities' scales are 16 or more cells).
template <class LogDensity>
double CellMass(LogDensity logDensity, double g) {
  return (std::exp(logDensity(g - 0.5)) + 4 * std::exp(logDensity(g)) + std::exp(logDensity(g + 0.5))) / 6;
}

// Probabilities of x on the integers from the mode outwards until they
// fall below MODEL_RANGE times the mode's: returns the first integer.
template <class LogDensity>
int64_t IntegerLaw(LogDensity logDensity, double mode, std::vector<double>& p) {
  const int64_t m = static_cast<int64_t>(std::floor(mode + 0.5));
  const double top = CellMass(logDensity, static_cast<double>(m));
  std::vector<double> down, up;
  for (int64_t g = m - 1;; --g) {
    const double x = CellMass(logDensity, static_cast<double>(g));
    if (!(x >= MODEL_RANGE * top)) break;
    down.push_back(x);
  }
  for (int64_t g = m + 1;; ++g) {
    const double x = CellMass(logDensity, static_cast<double>(g));
    if (!(x >= MODEL_RANGE * top)) break;
    up.push_back(x);
  }
  p.assign(down.rbegin(), down.rend());
  p.push_back(top);
  p.insert(p.end(), up.begin(), up.end());
  double sum = 0;
  for (double x : p) sum += x;
  for (double& x : p) x /= sum;
  return m - static_cast<int64_t>(down.size());
}

// c = a * b (full convolution), entries below NEGLIGIBLE at both ends
// dropped; returns the first index of c relative to a's plus b's and adds
// the mass dropped at the top to `dropped`.
int64_t Convolve(const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& c, double& dropped) {
  std::vector<double> r(a.size() + b.size() - 1, 0.0);
  for (size_t i = 0; i < a.size(); ++i) {
    const double x = a[i];
    if (x == 0) continue;
    double* out = r.data() + i;
    for (size_t j = 0; j < b.size(); ++j) out[j] += x * b[j];
  }
  size_t lo = 0, hi = r.size();
  while (lo < hi && r[lo] < NEGLIGIBLE) ++lo;
  while (hi > lo && r[hi - 1] < NEGLIGIBLE) dropped += r[--hi];
  c.assign(r.begin() + static_cast<long>(lo), r.begin() + static_cast<long>(hi));
  return static_cast<int64_t>(lo);
}

// Mean, variance, skewness and excess kurtosis of an exact count law.
struct Shape {
  double mean, variance, skewness, excess;
};
Shape ShapeOf(const AmlsCountTable& t) {
  double mass = 0, mean = 0;
  for (int i = 0; i < t.size; ++i) {
    mass += t.p[i];
    mean += t.p[i] * (t.first + i);
  }
  mean /= mass;
  double m2 = 0, m3 = 0, m4 = 0;
  for (int i = 0; i < t.size; ++i) {
    const double d = t.first + i - mean, d2 = d * d;
    m2 += t.p[i] * d2;
    m3 += t.p[i] * d2 * d;
    m4 += t.p[i] * d2 * d2;
  }
  m2 /= mass, m3 /= mass, m4 /= mass;
  return {mean, m2, m3 / (m2 * std::sqrt(m2)), m4 / (m2 * m2) - 3};
}

const AmlsCountTable* TableOf(int L) {
  for (const AmlsCountTable& t : AMLS_COUNT_TABLES)
    if (t.L == L) return &t;
  return nullptr;
}

// The line through the logarithms of -skewness and excess kurtosis at
// log2 L = 2, 3, 4 (least squares): value and slope per doubling at L = 16.
struct Trend {
  double logSkew, skewSlope, logExcess, excessSlope;
};
Trend ShapeTrend() {
  double sx = 0, sxx = 0, s1 = 0, sx1 = 0, s2 = 0, sx2 = 0;
  for (int e = 2; e <= 4; ++e) {
    const Shape shape = ShapeOf(*TableOf(1 << e));
    const double x = e - 4, y1 = std::log(-shape.skewness), y2 = std::log(shape.excess);
    sx += x, sxx += x * x, s1 += y1, sx1 += x * y1, s2 += y2, sx2 += x * y2;
  }
  const double det = 3 * sxx - sx * sx;
  return {(sxx * s1 - sx * sx1) / det, (3 * sx1 - sx * s1) / det, (sxx * s2 - sx * sx2) / det, (3 * sx2 - sx * s2) / det};
}

}  // namespace

bool AmlsCountShape(int L, double& skewness, double& excess) {
  const int e = Exponent(L);
  if (e < 0) return false;
  if (const AmlsCountTable* t = TableOf(L)) {
    const Shape shape = ShapeOf(*t);
    skewness = shape.skewness;
    excess = shape.excess;
    return true;
  }
  static const Trend trend = ShapeTrend();
  skewness = -std::exp(trend.logSkew + trend.skewSlope * (e - 4));
  excess = std::exp(trend.logExcess + trend.excessSlope * (e - 4));
  return true;
}

bool AmlsMoments(int L, double& mean, double& variance) {
  const int e = Exponent(L);
  if (e < 0) return false;
  mean = AMLS_TABLE[e].mean;
  variance = AMLS_TABLE[e].variance;
  return true;
}

bool AmlsCountLawOf(int L, AmlsCountLaw& law) {
  double mean, variance;
  if (!AmlsMoments(L, mean, variance)) return false;
  if (const AmlsCountTable* t = TableOf(L)) {
    law.first = t->first;
    law.p.assign(t->p, t->p + t->size);
    law.outside = t->below + t->above;
    return true;
  }
  double skewness, excess;
  if (!AmlsCountShape(L, skewness, excess)) return false;
  // count = mean + N - D, N normal, D = s_g (G - k) / sqrt(k) with G of law
  // gamma(k): skewness -2 w^3 / sqrt(k) and excess kurtosis 6 w^4 / k when
  // D carries the share w^2 of the variance.
  const double sigma = std::sqrt(variance);
  const double share = 1.5 * skewness * skewness / excess;
  const double k = 6 * share * share / excess;
  const double sg = sigma * std::sqrt(share), sn = sigma * std::sqrt(1 - share);
  const double root = std::sqrt(k), lgk = LnGamma(k), logScale = 0.5 * std::log(k) - std::log(sg);
  std::vector<double> pd, pn;
  const int64_t d0 = IntegerLaw(
      [&](double d) {
        const double t = k + d * root / sg;
        return t > 0 ? (k - 1) * std::log(t) - t - lgk + logScale : -HUGE_VAL;
      },
      -sg / root, pd);  // the mode of G is k - 1
  // The normal part on the points m - mean, m integer.
  const double frac = mean - std::floor(mean);
  const int64_t n0 = IntegerLaw([&](double m) { return -0.5 * ((m - frac) / sn) * ((m - frac) / sn); }, frac, pn);
  // count = floor(mean) + m - d.
  law.first = static_cast<int64_t>(std::floor(mean)) + n0 - (d0 + static_cast<int64_t>(pd.size()) - 1);
  law.p.assign(pn.size() + pd.size() - 1, 0.0);
  for (size_t i = 0; i < pn.size(); ++i) {
    double* out = law.p.data() + i;
    const double x = pn[i];
    for (size_t j = 0; j < pd.size(); ++j) out[j] += x * pd[pd.size() - 1 - j];
  }
  law.outside = 2 * MODEL_RANGE;
  return true;
}

AmlsLaw::AmlsLaw(int L, uint64_t blocks_) : blocks(blocks_) {
  AmlsCountLaw count;
  if (blocks == 0 || !AmlsMoments(L, mean_, variance_) || !AmlsCountLawOf(L, count)) return;
  lattice = blocks < LATTICE_BLOCKS;
  if (!lattice) {
    // X's cumulants are N times those of one term y; a + b chi2(nu) has
    // a + b nu, 2 b^2 nu and 8 b^3 nu.
    double k1 = 0;
    for (size_t i = 0; i < count.p.size(); ++i) {
      const double d = static_cast<double>(count.first + static_cast<int64_t>(i)) - mean_;
      k1 += count.p[i] * d * d / variance_;
    }
    double k2 = 0, k3 = 0;
    for (size_t i = 0; i < count.p.size(); ++i) {
      const double d = static_cast<double>(count.first + static_cast<int64_t>(i)) - mean_, e = d * d / variance_ - k1;
      k2 += count.p[i] * e * e;
      k3 += count.p[i] * e * e * e;
    }
    const double n = static_cast<double>(blocks);
    b = k3 / (4 * k2);
    nu = 8 * n * k2 * k2 * k2 / (k3 * k3);
    a = n * k1 - b * nu;
    return;
  }
  step = blocks <= 64 ? 1.0 / 16 : blocks <= 256 ? 1.0 / 8 : 1.0 / 4;
  // One block's rounded term.
  std::vector<double> cell;
  for (size_t i = 0; i < count.p.size(); ++i) {
    const double d = static_cast<double>(count.first + static_cast<int64_t>(i)) - mean_;
    const size_t j = static_cast<size_t>(d * d / variance_ / step + 0.5);
    if (cell.size() <= j) cell.resize(j + 1, 0.0);
    cell[j] += count.p[i];
  }
  // The N-fold convolution by binary powers.
  double dropped = 0;
  std::vector<double> power = cell, next;
  int64_t powerFirst = 0;
  std::vector<double> sum{1.0};
  int64_t sumFirst = 0;
  for (uint64_t rest = blocks;;) {
    if (rest & 1) {
      sumFirst += powerFirst + Convolve(sum, power, next, dropped);
      sum.swap(next);
    }
    rest >>= 1;
    if (rest == 0) break;
    powerFirst += powerFirst + Convolve(power, power, next, dropped);
    power.swap(next);
  }
  first = sumFirst;
  pmf = sum;
  tail.assign(pmf.size() + 1, 0.0);
  for (size_t i = pmf.size(); i-- > 0;) tail[i] = tail[i + 1] + pmf[i];
  beyond = static_cast<double>(blocks) * count.outside + dropped;
}

double AmlsLaw::PValue(double X, int64_t S, double u) const {
  if (!lattice) return X <= a ? 1.0 : IncompleteGammaQ(nu / 2, (X - a) / (2 * b));
  if (S < first) return std::min(1.0, tail[0] + beyond);
  const uint64_t i = static_cast<uint64_t>(S - first);
  if (i >= pmf.size()) return std::min(1.0, beyond);
  return std::min(1.0, RandomisedPValue(tail[i + 1], tail[i], u) + beyond);
}
