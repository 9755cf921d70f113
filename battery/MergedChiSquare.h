#pragma once
// The chi-square over merged classes that most tests share. Cells are
// visited in the order the caller gives; their expected counts add up into
// the open class, which closes when its running expected count reaches the
// threshold (5, "at least" or, for the rules that ask for it, "more than");
// what is still open after the last cell is dropped. The p-value is
// IncompleteGammaQ((classes - 1) / 2.0, chi2 / 2).
//
// Build once per run (or whenever the expected counts change) and count
// per sequence through ClassTable(): it maps every cell to its class, and
// the dropped cells to the extra index Classes(), so the counting loop is a
// single increment into an array of Classes() + 1 counters.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

enum class MergeRule { AtLeast, MoreThan };

// The statistic summed over the classes: Pearson's X = sum (O - E)^2 / E,
// referred to chi-square with classes - 1 degrees of freedom, or the
// Cressie-Read power divergence of lambda = 1/2,
// T = 8/3 sum [O (sqrt(O / E) - 1) - 1/2 (O - E)], referred to
// a + b chi2(classes - 1) of T's mean and variance to O(1/n) under the
// multinomial (Cressie and Read, JRSS B 46, 1984; Read and Cressie 1988),
// n taken as the classes' total expected count (a dropped remainder expects
// fewer than 5), the mean with the next term of each class's own,
// 3 / (128 E^2): from the sums over the classes of 1 / E and 1 / E^2, so the
// law costs O(classes). Where classes expect few observations (about 5) X's upper
// tail is much heavier than chi-square's; T's is close to its law, with a
// few classes or hundreds, where T's variance alone falls a few per cent
// short of chi-square's and the moments give it back
// (tools/reference/small_class_laws.txt). The term -1/2 (O - E) sums to 0
// when the classes hold every observation; with a dropped remainder it keeps
// each class's term at least 0, as (O - E)^2 / E is.
enum class Divergence { Pearson, CressieRead };

double CressieReadTerm(double o, double e);

inline double DivergenceTerm(Divergence d, double o, double e) {
  return d == Divergence::Pearson ? (o - e) * (o - e) / e : CressieReadTerm(o, e);
}

// The sums over the classes that the power divergence's moment law reads.
struct ClassSums {
  double total = 0, inverse = 0, inverseSquare = 0;  // of E, 1 / E and 1 / E^2
  void Add(double e) {
    total += e;
    inverse += 1 / e;
    inverseSquare += 1 / (e * e);
  }
};

// The p-value of a statistic over `classes` classes of these sums: the
// chi-square law for Pearson's, the power divergence's moment law
// otherwise. PVALUE_SHORT when fewer than two classes closed.
double DivergencePValue(Divergence d, int classes, double statistic, const ClassSums& sums);

// What becomes of the cells still open after the last one: dropped (the
// usual rule), or joined to the last closed class so that the classes hold
// every observation and the statistic keeps classes - 1 degrees of freedom.
enum class Remainder { Drop, JoinLast };

class MergedChiSquare {
 public:
  // expected[c]: the expected count of cell c. order: the cells in visiting
  // order (each at most once; cells absent from it are dropped); empty means
  // 0, 1, ..., cells - 1. Reuses its storage: no allocation once it has seen
  // as many cells.
  void Build(const std::vector<double>& expected, const std::vector<int>& order = {},
             MergeRule rule = MergeRule::AtLeast, double threshold = 5.0, Remainder remainder = Remainder::Drop);

  int Classes() const { return static_cast<int>(classExpected_.size()); }
  // Cell -> class, dropped cells -> Classes() (none with JoinLast once a
  // class has closed).
  const std::vector<int>& ClassTable() const { return classOf_; }
  const std::vector<double>& ClassExpected() const { return classExpected_; }

  // The statistic of observed counts per class (Classes() entries read; the
  // dropped counter, if passed, is ignored): Pearson's unless asked.
  template <class Count>
  double Statistic(const Count* observed, Divergence d = Divergence::Pearson) const {
    double chi2 = 0;
    for (size_t k = 0; k < classExpected_.size(); ++k)
      chi2 += DivergenceTerm(d, static_cast<double>(observed[k]), classExpected_[k]);
    return chi2;
  }

  // The p-value of a statistic of divergence d over the classes
  // (DivergencePValue); PVALUE_SHORT when fewer than two classes closed.
  double PValue(double chi2, Divergence d = Divergence::Pearson) const;

  template <class Count>
  double PValueOf(const Count* observed, Divergence d = Divergence::Pearson) const {
    return PValue(Statistic(observed, d), d);
  }

 private:
  std::vector<int> classOf_;
  std::vector<double> classExpected_;
};

// The p-value of Pearson's chi-square over merged classes: classes - 1
// degrees of freedom, PVALUE_SHORT when fewer than two classes closed.
double MergedChiSquarePValue(int classes, double chi2);

// The same merging done on the fly, for tests whose expected counts change
// with every sequence: add the cells in visiting order, then ask for the
// p-value.
//
// With `draws` other than 1 the cells give probabilities instead: the open
// class sums them and its expected count is draws times that sum (the
// product of the sum, as a test that counts draws against cumulative
// probabilities forms it).
class MergedChiSquareSum {
 public:
  explicit MergedChiSquareSum(MergeRule rule = MergeRule::AtLeast, double threshold = 5.0,
                              Remainder remainder = Remainder::Drop, double draws = 1.0,
                              Divergence divergence = Divergence::Pearson)
      : rule_(rule), threshold_(threshold), remainder_(remainder), draws_(draws), divergence_(divergence) {}
  // Each closed class's expected count is appended to *record as it closes
  // (a run's set-up asks for it; a sequence's count does not). With
  // Remainder::JoinLast the remainder's share of the last class is not in it.
  void Record(std::vector<double>* record) { record_ = record; }
  // Whether an open class with this expected count closes.
  bool Closes(double expected) const { return rule_ == MergeRule::AtLeast ? expected >= threshold_ : expected > threshold_; }
  void Add(double observed, double expected) {
    o_ += observed;
    e_ += expected;
    const double e = draws_ * e_;
    if (Closes(e)) Close(e);
  }
  int Classes() const { return classes_; }
  double Statistic() const {
    if (remainder_ == Remainder::Drop || classes_ == 0) return chi2_;
    return chi2_ + Term(lastO_ + o_, lastE_ + draws_ * e_);
  }
  // PVALUE_SHORT when fewer than two classes closed.
  double PValue() const;

 private:
  double Term(double o, double e) const { return DivergenceTerm(divergence_, o, e); }
  // Closes the open class, of expected count e (out of line: the per-cell
  // Add stays small for the counting loops that call it).
  void Close(double e);
  MergeRule rule_;
  double threshold_;
  Remainder remainder_;
  double draws_;
  Divergence divergence_;
  double o_ = 0, e_ = 0, chi2_ = 0, lastO_ = 0, lastE_ = 0;  // e_: in the cells' unit
  ClassSums sums_;  // over the closed classes (with JoinLast, all but the last)
  int classes_ = 0;
  std::vector<double>* record_ = nullptr;
};

// The law of Pearson's statistic X = sum (O_i - e_i)^2 / e_i over classes
// whose expected counts e_i are small: its upper tail is heavier than that
// of chi-square with classes - 1 degrees of freedom (at expected counts near
// 5, about 1.2 times as many p-values below 0.001). Build computes X's exact
// mean, variance and third cumulant under the multinomial of `total` draws
// (draws outside the classes are left out of X), from the multinomial's
// factorial moments. PValue weights the chi-square p-value p_c towards p_t,
// that of the shifted scaled chi-square a + b chi2(nu) with X's three
// cumulants, in X's upper tail: p_c p_c + (1 - p_c) p_t. Where X is small
// (p_c near 1) the chi-square law holds, and the shifted law, which has no
// mass below a, is not used. Accuracy against simulation:
// tools/reference/pearson_small_classes.txt.
class PearsonTailLaw {
 public:
  void Build(const std::vector<double>& classExpected, double total);
  // PVALUE_SHORT when fewer than two classes.
  double PValue(double chi2) const;
  double Mean() const { return mean_; }
  double Variance() const { return variance_; }
  double ThirdCumulant() const { return thirdCumulant_; }

 private:
  int classes_ = 0;
  double mean_ = 0, variance_ = 0, thirdCumulant_ = 0;
  bool shifted_ = false;  // a + b chi2(nu) defined (positive variance and third cumulant)
  double a_ = 0, b_ = 1, nu_ = 1;
};

// The exact law of a merged statistic under the multinomial law of N draws
// over classes of expected counts E_0 .. E_(K-1) (probabilities E_k / N) and
// what is left (N - sum E_k, expected in no class and not judged): every
// outcome enumerated, each class's count over 11 standard deviations of
// its conditional law either side of its mean given those before it (what
// lies beyond weighs less than 1e-27), the last class taking what is left.
// Outcomes of at least ATOM_MIN are kept one by one with their statistic,
// the smaller ones down to OUTCOME_FLOOR gathered in bins of the statistic
// XMax() / BINS wide. Where a statistic over few classes or few draws takes
// few values, its p-value randomised over the atom it sits on is exactly
// uniform; a continuous law there is off and has atoms.
class ExactClassLaw {
 public:
  ExactClassLaw() = default;
  // maxOutcomes: the enumeration stops, and Valid() is false, once it has
  // visited more outcomes and partial outcomes than that; it is not begun
  // when an estimate of the outcomes it would keep (the lattice points
  // where the multinomial's normal limit lies above the floor) exceeds
  // ESTIMATE_SLACK times as many, nor when not even the likeliest outcome
  // lies above the floor (many classes: nothing would be kept).
  ExactClassLaw(uint64_t N, const std::vector<double>& classExpected, Divergence d = Divergence::Pearson,
                double maxOutcomes = 1e300);

  bool Valid() const { return valid_; }

  // The statistic of the class counts O[0 .. K - 1].
  double Statistic(const uint64_t* O) const;

  // The mid-p-value P(X > x) + P(X = x) / 2 of the statistic x, the binned
  // outcomes of x's bin counted half (an error below ATOM_MIN, and 0.1 %
  // in the tail). Negative from XMax() on, where the law is not kept.
  double MidPValue(double x) const;

  // The randomised p-value P(X > x) + u P(X = x), u uniform in (0, 1): x's
  // bin of binned outcomes counts as part of its atom (it weighs less than
  // ATOM_MIN times the bin's few outcomes). Negative from XMax() on.
  double RandomisedPValue(double x, double u) const;

  double XMax() const { return xMax_; }
  // The outcomes and partial outcomes visited, and the estimate.
  double Visited() const { return visited_; }
  double Estimate() const { return estimate_; }

  uint64_t N = 0;
  std::vector<double> expected;  // E_k
  Divergence divergence = Divergence::Pearson;

  static constexpr size_t BINS = size_t(1) << 19;
  static constexpr double ATOM_MIN = 1e-7;
  static constexpr double OUTCOME_FLOOR = 1e-30;
  static constexpr double ESTIMATE_SLACK = 10;

 private:
  // The atom at x (outcomes kept one by one within 1e-10 of it, relative)
  // and the mass above it, with x's bin of binned outcomes in the atom.
  void AtomAt(double x, double& greater, double& atom) const;
  bool valid_ = false;
  double visited_ = 0, estimate_ = 0;
  double xMax_ = 120;
  std::vector<double> x_;          // the statistics of the outcomes kept one by one, ascending
  std::vector<double> atomTail_;   // their probability from this one on
  std::vector<uint32_t> bin_;      // the bins that hold binned outcomes, ascending (BINS: beyond XMax())
  std::vector<double> binTail_;    // the binned probability from bin_[i] on
};

// The exact laws of a test's class layouts, made at their first use and
// kept for the run: several labels, or a total that changes from one
// sequence to the next. Not for concurrent use.
class ExactClassLaws {
 public:
  // The law of these classes among N draws, or null when it has more
  // outcomes than maxOutcomes (remembered too, so that it is not tried
  // again).
  const ExactClassLaw* Of(uint64_t N, const std::vector<double>& classExpected, Divergence d, double maxOutcomes);

 private:
  std::deque<ExactClassLaw> laws_;  // addresses stay as laws are added
};

// Outcomes and partial outcomes the tests visit at most for the exact law
// of a merged statistic (half a second once per layout and run): every
// layout of up to five classes over a few hundred draws. With a few
// hundred draws over five classes or fewer the statistic's atoms and its
// departure from its continuous law are what 10^4 sequences see
// (tools/nullrun/results/sweep); more classes or more draws leave the
// continuous law (chi-square, or the power divergence's moment law).
constexpr double EXACT_CLASS_OUTCOMES = 1e7;

// The outcomes of the exact law of N draws over these classes at most: the
// compositions of N into the classes (and a left-over cell where they
// leave some probability). Cheap, for deciding before building; unlike the
// enumeration's own estimate (a volume, far too small over many classes),
// never below the outcomes.
double ExactClassOutcomeBound(uint64_t N, const std::vector<double>& classExpected);

// A smoothed row (SmoothedChiSquare) gives its power away only where a
// class expects few draws: its noise is a share s2 / E_min of the
// noncentrality. From a least expectation of 1,000 on it keeps the plain
// chi-square's power (1.000 at E_min 1024, tools/smoothing/power.txt).
constexpr double EXACT_BEFORE_SMOOTHING_EXPECTED = 1000;

// The exact law (Pearson) that a smoothed row over these classes among N
// draws takes instead, where a class expects fewer than
// EXACT_BEFORE_SMOOTHING_EXPECTED and the law has at most
// EXACT_CLASS_OUTCOMES outcomes (ExactClassOutcomeBound); otherwise a law
// that is not Valid(), decided before anything is built, so that a row
// left smoothed costs nothing. Once decided, the law is built whatever
// the enumeration's own estimate says (it stops only past ESTIMATE_SLACK
// times the budget), so that which rows are exact follows from the bound.
ExactClassLaw ExactLawBeforeSmoothing(uint64_t N, const std::vector<double>& classExpected);

// The p-value of a merged statistic over classes of these expected counts
// among N draws: its exact law (kept in `laws`) randomised by u, where it
// has at most EXACT_CLASS_OUTCOMES outcomes and the statistic lies within
// it; otherwise `continuous`, the p-value of its continuous law. Fewer than
// two classes: `continuous` (PVALUE_SHORT from the merging).
double SmallClassPValue(ExactClassLaws& laws, uint64_t N, const std::vector<double>& classExpected, Divergence d,
                        double statistic, double u, double continuous);
