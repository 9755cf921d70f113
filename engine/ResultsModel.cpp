/*
 * Collects each sequence's per-row p-values and derives from them the per-row statistics, the
 * three summary rows, Pearson's table and the text and colour of every grid cell. All rows are
 * added with AddRow before the first AddSequence, which appends one value per row; values above -1
 * are a row's valid values, and PVALUE_FAIL marks the row failed. UpdateStatistics recomputes the
 * statistics during the run and judges the KS and AD summary rows under the lighter live third
 * level. FinishRun judges them again under third_ with more samples and sets finished_, so later
 * updates leave those rows alone; it also writes the Bino row and Pearson's table. Sorted merges
 * pending values lazily, so every reader sees a row in ascending order.
 */
#include "engine/ResultsModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "battery/AdLaw.h"
#include "battery/BinoLaw.h"
#include "battery/PValueTests.h"
#include "battery/RunState.h"
#include "engine/Helpers.h"
#include "platform/Processors.h"

ResultsModel runResults;

// NaN fails both comparisons and comes out Blue; p = 0.001 is Orange, not Red, because the tests
// are strict.
CellColour PValueColour(double p) {
  if (p < 0.001) return CellColour::Red;
  if (p < 0.01) return CellColour::Orange;
  return CellColour::Blue;
}

namespace {

// Column c's simulated law is seeded with this plus c, so the two columns draw different streams
// and a run repeats its laws.
constexpr uint64_t THIRD_LEVEL_SEED = 0x7468697264ull;

// The KS distance of n values sorted ascending.
double KsDistance(const double* x, int n) {
  double d = 0;
  // The distance is the largest of D+ = (i+1)/n - x[i] and D- = x[i] - i/n over all i; for x =
  // {0.1, 0.9}, n = 2, both reach 0.4. With n = 0 it returns 0.
  for (int i = 0; i < n; ++i) d = std::max({d, (i + 1.0) / n - x[i], x[i] - static_cast<double>(i) / n});
  return d;
}

// Drops every entry at or below -1, such as the -1 of a row without a p-value.
std::vector<double> Valid(const std::vector<double>& v) {
  std::vector<double> out;
  for (double x : v)
    if (x > -1) out.push_back(x);
  return out;
}

}  // namespace

void ResultsModel::Reset(int digits, double fixedMin) {
  *this = ResultsModel();
  digits_ = digits;
  fixedMin_ = fixedMin;
}

// Rows must all exist before the first sequence: Value indexes values_ as sequence * Rows() + row,
// so a row added later would shift every stored sequence.
void ResultsModel::AddRow(const std::string& label) {
  labels_.push_back(label);
  sorted_.emplace_back();
  pending_.emplace_back();
  rowFailed_.push_back(false);
  stats_.emplace_back();
}

void ResultsModel::AddSequence(const double* values) {
  const int rows = Rows();
  // The run's array grows by whole blocks, as a run of many sequences would
  // otherwise copy it over and over.
  if (values_.capacity() < values_.size() + rows)
    values_.reserve(std::max(values_.size() * 2, values_.size() + rows + 128));
  values_.insert(values_.end(), values, values + rows);
  for (int r = 0; r < rows; ++r) {
    const double p = values[r];
    // Only valid values are ranked; other markers stay in values_ for the sequence columns alone.
    if (p > -1) {
      pending_[r].push_back(p);
    } else if (p == PVALUE_FAIL) {
      rowFailed_[r] = true;
    }
  }
  ++sequences_;
}

// Sorts only the new values, then merges the two sorted runs in linear time: {0.2, 0.7} with
// pending {0.5, 0.1} becomes {0.1, 0.2, 0.5, 0.7}. It is const, yet it changes the mutable
// members.
void ResultsModel::MergePending(int row) const {
  std::vector<double>& fresh = pending_[row];
  if (fresh.empty()) return;
  std::vector<double>& sorted = sorted_[row];
  std::sort(fresh.begin(), fresh.end());
  const size_t old = sorted.size();
  sorted.insert(sorted.end(), fresh.begin(), fresh.end());
  std::inplace_merge(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(old), sorted.end());
  fresh.clear();
}

void ResultsModel::UpdateStatistics() {
  // With at most one value in the whole run nothing is written.
  if (values_.size() <= 1) return;
  const int rows = Rows();
  // The extremes' red tail shrinks with the run's total value count: 10 rows of 100 sequences give
  // 1000 values and a tail of 1e-5 at each end.
  const double tail = 0.01 / static_cast<double>(values_.size());
  // -1 marks a row with fewer than two values; JudgedRows and Valid both leave such rows out.
  std::vector<double> ks(rows, -1), ad(rows, -1);
  for (int r = 0; r < rows; ++r) {
    RowStats& s = stats_[r];
    const std::vector<double>& v = Sorted(r);
    const int n = static_cast<int>(v.size());
    // The warning is only ever raised here; just Reset clears it.
    if (rowFailed_[r]) warning_ = true;
    if (n >= 2) {
      s.extremes = true;
      s.min = v.front();
      s.max = v.back();
      s.minRed = s.min < tail || s.min > 1 - tail;
      s.maxRed = s.max < tail || s.max > 1 - tail;
      ks[r] = KsUniformPValue(v.data(), n);
      ad[r] = AdUniformPValue(v.data(), n);
    }
    s.count = n;
    s.shown = true;
    s.failed = s.failed || rowFailed_[r];
    // With a single sequence the KS, AD and Bino cells stay empty; a judged row with fewer than
    // two values carries ks and ad of -1.
    if (sequences_ >= 2) {
      s.judged = true;
      s.ks = ks[r];
      s.ad = ad[r];
      s.bino = ThresholdBinomialPSorted(v.data(), n);
    }
  }
  if (rows > 1 && !finished_) {
    // The rows' dependence is measured again when the sequences read have
    // doubled since it was last measured (it reads at most
    // ROW_DEPENDENCE_SEQUENCES of them) or the rows judged have changed.
    const int read = live_.dependence.sequences;
    // For example, with 500 sequences read at the last measurement, it is measured again at 1000,
    // provided 500 is below ROW_DEPENDENCE_SEQUENCES.
    const bool measure = live_.rows != JudgedRows(ks, ad) || !live_.dependence.sound ||
                         (sequences_ >= 2 * read && read < ROW_DEPENDENCE_SEQUENCES);
    JudgeSummaryRows(ks, ad, live_, measure, LIVE_SAMPLES);
  }
}

std::vector<int> ResultsModel::JudgedRows(const std::vector<double>& ks, const std::vector<double>& ad) {
  std::vector<int> rows;
  for (int r = 0; r < static_cast<int>(ks.size()); ++r)
    if (ks[r] > -1 && ad[r] > -1) rows.push_back(r);
  return rows;
}

void ResultsModel::JudgeSummaryRows(const std::vector<double>& ks, const std::vector<double>& ad, ThirdLevel& level,
                                    bool measure, int samples) {
  const std::vector<int> judged = JudgedRows(ks, ad);
  const int n = static_cast<int>(judged.size());
  // The counts cover each column's valid values and are written even when fewer than two rows are
  // judged.
  summaryCount_[0] = static_cast<int>(Valid(ks).size());
  summaryCount_[1] = static_cast<int>(Valid(ad).size());
  // With fewer than two judged rows, the summary cells keep whatever they held.
  if (n < 2) return;
  if (measure) {
    const int threads = platform::ProcessorCount();
    // The level is reset first, so a measurement that is not sound leaves no law from an earlier
    // one; level.rows is what FinishRun compares the Bino column against.
    level = ThirdLevel();
    level.rows = judged;
    level.dependence = EstimateRowDependence(values_.data(), Rows(), sequences_, judged, threads);
    if (level.dependence.sound)
      for (int c = 0; c < 2; ++c)
        level.law[c].Simulate(level.dependence.column[c], n, samples, THIRD_LEVEL_SEED + c, threads);
  }
  for (int c = 0; c < 2; ++c) {
    // Each column's valid p-values are sorted for the KS distance and AD statistic, and the
    // column's simulated law turns these into p-values, given the matching function for n values.
    std::vector<double> x = Valid(c == 0 ? ks : ad);
    std::sort(x.begin(), x.end());
    double pk = PVALUE_SHORT, pa = PVALUE_SHORT;
    if (level.dependence.sound) {
      pk = level.law[c].PValue(GOF_KS, KsDistance(x.data(), n), [n](double d) { return KsDistancePValue(n, d); });
      pa = level.law[c].PValue(GOF_AD, AdStatistic(x.data(), n), [n](double a) { return AdUpperTail(n, a); });
    }
    // Row 0 holds the KS statistic and row 1 the AD statistic; column c says whether the per-row
    // KS or AD p-values are tested.
    summary_[0][c] = {true, false, pk};
    summary_[1][c] = {true, false, pa};
  }
}

int ResultsModel::FinishRun(int sequences) {
  const int rows = Rows();
  finalKs_.assign(rows, -1);
  finalAd_.assign(rows, -1);
  for (int r = 0; r < rows; ++r) {
    const std::vector<double>& v = Sorted(r);
    // Rows with fewer than two values keep -1, which keeps them out of the summary rows and the
    // plot.
    if (v.size() < 2) continue;
    finalKs_[r] = KsUniformPValue(v.data(), static_cast<int>(v.size()));
    finalAd_[r] = AdUniformPValue(v.data(), static_cast<int>(v.size()));
  }

  if (sequences > 1) {
    for (int r = 0; r < rows; ++r) {
      RowStats& s = stats_[r];
      const double p = ThresholdBinomialPSorted(Sorted(r).data(), static_cast<int>(Sorted(r).size()));
      // "/" keeps the colour the cell had; a written p-value takes its own.
      if (p == PVALUE_SHORT && s.judged) {
        s.binoSlash = true;
      } else {
        s.judged = true;
        s.bino = p;
        s.binoSlash = p == PVALUE_SHORT;
      }
    }
  }
  // The final judgement always measures anew, with THIRD_LEVEL_SAMPLES; if no row is judged,
  // finished_ stays false.
  if (rows > 1 && !JudgedRows(finalKs_, finalAd_).empty()) {
    JudgeSummaryRows(finalKs_, finalAd_, third_, true, THIRD_LEVEL_SAMPLES);
    finished_ = true;
  }
  if (rows > 2) {
    // The binomial threshold p-value of each column, judged under the rows'
    // dependence like the KS and AD rows (" short" where it could not be
    // measured; a " fail" stays one).
    const std::vector<double> ks = Valid(finalKs_), ad = Valid(finalAd_);
    // The Bino row's count is the number of valid AD p-values.
    summaryCount_[2] = static_cast<int>(ad.size());
    for (int c = 0; c < 2; ++c) {
      const std::vector<double>& v = c == 0 ? ks : ad;
      double p = ThresholdBinomialP(v.data(), static_cast<int>(v.size()));
      // A short result leaves the cell as it was.
      if (p == PVALUE_SHORT) continue;
      // The dependence law is applied only when the column's valid values are exactly the judged
      // rows; a negative p keeps its own value.
      if (p >= 0 && static_cast<int>(v.size()) == static_cast<int>(third_.rows.size()))
        p = third_.dependence.sound ? third_.law[c].PValue(THIRD_LEVEL_BINO, p, [](double x) { return x; })
                                    : PVALUE_SHORT;
      summary_[2][c] = {true, false, p};
    }
  } else if (rows <= 1) {
    // With at most one row, the KS and AD summary cells show "/".
    for (int row : {0, 1})
      for (int c : {0, 1}) summary_[row][c] = {true, true, 0};
  }

  // The table's width is the rounded square root of the sequence count: 100 sequences give 10
  // bins, while 2 give 1 and no table.
  pearsonBins_ = static_cast<int>(std::sqrt(static_cast<double>(sequences)) + 0.5);
  pearson_.clear();
  if (pearsonBins_ < 2) return pearsonBins_;
  pearson_.resize(rows);
  std::vector<int> counts;
  for (int r = 0; r < rows; ++r) {
    PearsonRow& p = pearson_[r];
    const std::vector<double>& v = Sorted(r);
    p.n = static_cast<int>(v.size());
    // Each row takes bins from its own valid count: n = 50 gives 7 bins, 7.1 expected per bin, and
    // a slash if n were below 21.
    p.m = static_cast<int>(std::sqrt(static_cast<double>(p.n)) + 0.5);
    if (p.m == 0) continue;
    p.expected = static_cast<double>(p.n) / p.m;
    p.bins.assign(p.m, 0);
    // A value of 1.0 would index bin m, so it is clamped into the last bin.
    for (double x : v) ++p.bins[std::min(static_cast<int>(p.m * x), p.m - 1)];
    p.slash = p.n < 3 * p.m;
    if (p.slash) continue;
    // Pearson's statistic by its multinomial law where the bins expect few
    // values, by the chi-square law with its 1/n term elsewhere.
    counts.assign(p.bins.begin(), p.bins.end());
    p.pvalue = EqualBinsPearsonP(counts.data(), p.m, p.n);
  }
  return pearsonBins_;
}

double ResultsModel::SummaryPValue(int row, int column) const {
  const SummaryCell& cell = summary_[row][column - 2];
  return cell.set && !cell.slash ? cell.p : std::nan("");
}

std::string ResultsModel::PValueText(double p) const {
  char text[32];
  FormatPValueText(text, sizeof text, p, digits_, fixedMin_);
  return text;
}

std::string ResultsModel::CellText(int row, int column) const {
  char text[32];
  if (row < 3) {
    if (row < 0 || column < 0) return "";
    if (column == 0) return row == 0 && warning_ ? "WARNING!\nBig failure" : "";
    if (column == 1) {
      if (summaryCount_[row] < 0) return "";
      snprintf(text, sizeof text, "%d", summaryCount_[row]);
      return text;
    }
    if (column > 3) return "";
    const SummaryCell& cell = summary_[row][column - 2];
    if (!cell.set) return "";
    if (cell.slash) {
      // The slash is right-aligned to a p-value's width; 4 digits give five spaces and "/".
      snprintf(text, sizeof text, "%*c", digits_ + 2, '/');
      return text;
    }
    return PValueText(cell.p);
  }
  const int r = row - 3;
  if (r >= Rows() || column < 0) return "";
  const RowStats& s = stats_[r];
  switch (column) {
    case 0:
      return labels_[r];
    case 1:
      if (!s.shown) return "";
      snprintf(text, sizeof text, "%d", s.count);
      return text;
    case 2:
      return s.judged ? PValueText(s.ks) : "";
    case 3:
      return s.judged ? PValueText(s.ad) : "";
    case 4:
      if (!s.judged) return "";
      if (s.binoSlash) {
        snprintf(text, sizeof text, "%*c", digits_ + 2, '/');
        return text;
      }
      return PValueText(s.bino);
    case 5:
      return s.extremes ? PValueText(s.min) : "";
    case 6:
      return s.extremes ? PValueText(s.max) : "";
    default:
      // Column 7 is sequence index 0; columns past the last sequence stay empty.
      return column - 7 < sequences_ ? PValueText(Value(r, column - 7)) : "";
  }
}

CellColour ResultsModel::CellTextColour(int row, int column) const {
  if (row < 3) {
    if (row < 0) return CellColour::Unset;
    if (column == 0) return row == 0 && warning_ ? CellColour::Red : CellColour::Unset;
    if (column < 2 || column > 3) return CellColour::Unset;
    const SummaryCell& cell = summary_[row][column - 2];
    if (!cell.set) return CellColour::Unset;
    // A slashed cell is blue whatever p it holds.
    return cell.slash ? CellColour::Blue : PValueColour(cell.p);
  }
  const int r = row - 3;
  if (r >= Rows()) return CellColour::Unset;
  const RowStats& s = stats_[r];
  switch (column) {
    case 1:
      return s.failed ? CellColour::Red : CellColour::Unset;
    case 2:
      return s.judged ? PValueColour(s.ks) : CellColour::Unset;
    case 3:
      return s.judged ? PValueColour(s.ad) : CellColour::Unset;
    case 4:
      return s.judged ? PValueColour(s.bino) : CellColour::Unset;
    case 5:
      // Plain forces the default colour, where Unset would leave the colour to the grid's
      // attributes.
      return s.extremes ? (s.minRed ? CellColour::Red : CellColour::Plain) : CellColour::Unset;
    case 6:
      return s.extremes ? (s.maxRed ? CellColour::Red : CellColour::Plain) : CellColour::Unset;
    default:
      return CellColour::Unset;
  }
}

std::string ResultsModel::PearsonPValueText(int row) const {
  const PearsonRow& p = pearson_[row];
  // A row with no valid values shows the text of PVALUE_FAIL.
  if (p.m == 0) return PValueText(PVALUE_FAIL);
  if (p.slash) return "/";
  return PValueText(p.pvalue);
}

std::string ResultsModel::PearsonExpectedText(int row) const {
  const PearsonRow& p = pearson_[row];
  if (p.m == 0) return "/";
  char text[32];
  snprintf(text, sizeof text, "%.1f", p.expected);
  return text;
}
