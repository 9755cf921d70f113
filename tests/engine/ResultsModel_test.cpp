// The results model without a window: its incremental per-row and summary
// statistics equal a computation from scratch over sorted copies of the
// same values, after every sequence, also with " fail" and " short" values.
#include "engine/ResultsModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "battery/BinoLaw.h"
#include "battery/PValueTests.h"
#include "battery/RunState.h"
#include "engine/GofResults.h"

namespace {

// Holds one row rebuilt from the raw sequences: its valid p-values sorted ascending, and whether
// any sequence gave PVALUE_FAIL for it.
struct Scratch {
  std::vector<double> valid;
  bool failed = false;
};

// Row r's values over the first `sequences` sequences, from scratch.
Scratch RowFromScratch(const std::vector<std::vector<double>>& seqs, int r, int sequences) {
  Scratch s;
  for (int k = 0; k < sequences; ++k) {
    const double p = seqs[k][r];
    // Only values above -1 are kept. Any other value sets failed only when it equals PVALUE_FAIL,
    // so a PVALUE_SHORT entry simply drops out of the row.
    if (p > -1)
      s.valid.push_back(p);
    else if (p == PVALUE_FAIL)
      s.failed = true;
  }
  // Sorting matters because m.Sorted(r) is compared element by element, and front() and back()
  // then give the minimum and maximum expected in columns 5 and 6.
  std::sort(s.valid.begin(), s.valid.end());
  return s;
}

// The count of the valid entries of per-row p-values.
int ValidCount(const std::vector<double>& v) {
  // Rows left at -1 in the ks and ad vectors (fewer than two valid values) are not counted. After
  // one sequence every row has at most one value, so the count is 0.
  return static_cast<int>(std::count_if(v.begin(), v.end(), [](double x) { return x >= 0; }));
}

// Formats expectations with the model's own PValueText, so the assertions do not depend on the
// number format.
std::string Text(const ResultsModel& m, double p) { return m.PValueText(p); }

class ResultsModelTest : public ::testing::Test {
 protected:
  // Rows: 0 good values, 1 a " fail" now and then, 2 " short" often, 3 only
  // " short", 4 extreme values (0 and 1 and near them), 5 a " fail" at the
  // first sequence and " short" at the second.
  static constexpr int ROWS = 6;

  // Values are reproducible from the seed. Because uniform(gen) is drawn only where no marker is
  // chosen, changing a row's rule shifts every later value, but the expectations are rebuilt from
  // seqs anyway.
  std::vector<std::vector<double>> MakeSequences(int count, uint64_t seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::vector<double>> seqs(count, std::vector<double>(ROWS));
    for (int k = 0; k < count; ++k) {
      seqs[k][0] = uniform(gen);
      // Indices 3 and 8 fail, so after all 12 sequences row 1 has 10 valid values.
      seqs[k][1] = k % 5 == 3 ? PVALUE_FAIL : uniform(gen);
      // Scaled to [0, 0.2) so the row is far from uniform. Only the 6 odd indices are valid.
      seqs[k][2] = k % 2 == 0 ? PVALUE_SHORT : uniform(gen) * 0.2;
      seqs[k][3] = PVALUE_SHORT;
      const double extremes[] = {0.0, 1.0, 1e-9, 1 - 1e-12, 0.5};
      // Cycles through exact 0 and 1, so the tails and the last Pearson bin are exercised.
      seqs[k][4] = extremes[k % 5];
      seqs[k][5] = k == 0 ? PVALUE_FAIL : k == 1 ? PVALUE_SHORT : uniform(gen);
    }
    return seqs;
  }

  void Fill(ResultsModel& m) {
    // Reset comes before AddRow. Model row r appears at table row r + 3, because table rows 0 to 2
    // hold the summaries.
    m.Reset(4, 0.001);
    for (int r = 0; r < ROWS; ++r) m.AddRow("row " + std::to_string(r));
  }
};

TEST_F(ResultsModelTest, RowAndSummaryStatisticsEqualAComputationFromScratchAfterEverySequence) {
  const int count = 12;
  const auto seqs = MakeSequences(count, 7);
  ResultsModel m;
  Fill(m);
  for (int k = 1; k <= count; ++k) {
    m.AddSequence(seqs[k - 1].data());
    m.UpdateStatistics();
    ASSERT_EQ(m.Sequences(), k);
    // The colour threshold shrinks with sequences and rows. At k = 12 it is 0.01 / 72 ≈ 1.39e-4,
    // so row 4's minimum of 0.0 is red from k = 2 on.
    const double tail = 0.01 / (static_cast<double>(k) * ROWS);
    // A value of -1 marks a row without a KS or AD value, which is what st.ks and st.ad must hold
    // when n < 2.
    std::vector<double> ks(ROWS, -1), ad(ROWS, -1);
    for (int r = 0; r < ROWS; ++r) {
      const Scratch s = RowFromScratch(seqs, r, k);
      const int n = static_cast<int>(s.valid.size());
      EXPECT_EQ(m.Sorted(r), s.valid) << "row " << r << " after " << k;
      const ResultsModel::RowStats& st = m.Stats(r);
      EXPECT_EQ(st.count, n);
      EXPECT_EQ(st.failed, s.failed);
      // Column 1 shows the row's valid count, including 0 for row 3, whose values are all "
      // short".
      EXPECT_EQ(m.CellText(r + 3, 1), std::to_string(n));
      if (n >= 2) {
        ks[r] = KsUniformPValue(s.valid.data(), n);
        ad[r] = AdUniformPValue(s.valid.data(), n);
        EXPECT_EQ(m.CellText(r + 3, 5), Text(m, s.valid.front()));
        EXPECT_EQ(m.CellText(r + 3, 6), Text(m, s.valid.back()));
        const bool lowRed = s.valid.front() < tail || s.valid.front() > 1 - tail;
        EXPECT_EQ(m.CellTextColour(r + 3, 5), lowRed ? CellColour::Red : CellColour::Plain) << r << " " << k;
      } else {
        EXPECT_EQ(m.CellText(r + 3, 5), "");
      }
      // The guard is k >= 2 rather than n >= 2. The model must then report -1 for rows still below
      // two values, and ThresholdBinomialP is called even with n of 0 or 1.
      if (k >= 2) {
        EXPECT_EQ(st.ks, ks[r]) << "row " << r << " after " << k;
        EXPECT_EQ(st.ad, ad[r]) << "row " << r << " after " << k;
        const double bino = ThresholdBinomialP(s.valid.data(), n);
        EXPECT_EQ(st.bino, bino);
        EXPECT_EQ(m.CellText(r + 3, 2), Text(m, ks[r]));
        EXPECT_EQ(m.CellText(r + 3, 3), Text(m, ad[r]));
        EXPECT_EQ(m.CellText(r + 3, 4), Text(m, bino));
        EXPECT_EQ(m.CellTextColour(r + 3, 4), PValueColour(bino));
      } else {
        EXPECT_EQ(m.CellText(r + 3, 2), "");
      }
      // A row that never failed keeps an Unset colour, not Plain.
      EXPECT_EQ(m.CellTextColour(r + 3, 1), s.failed ? CellColour::Red : CellColour::Unset);
      // Columns from 7 on hold each sequence's raw value, markers included, in the order the
      // sequences were added.
      for (int q = 0; q < k; ++q) EXPECT_EQ(m.CellText(r + 3, 7 + q), Text(m, seqs[q][r]));
      EXPECT_EQ(m.CellText(r + 3, 7 + k), "") << "no sequence beyond the last";
    }
    EXPECT_EQ(m.Failed(), true) << "row 5 failed at sequence 1";
    EXPECT_EQ(m.CellText(0, 0), "WARNING!\nBig failure");
    // Summary rows over the rows' KS (column 2) and AD (column 3) p-values:
    // their count, and with fewer sequences than the rows' dependence needs,
    // " short" (a run long enough is checked below).
    const int vk = ValidCount(ks), va = ValidCount(ad);
    EXPECT_EQ(m.CellText(0, 1), std::to_string(vk));
    EXPECT_EQ(m.CellText(1, 1), std::to_string(va));
    // Row 3 never reaches two values, so vk is at most 5. At k = 2, rows 0, 1 and 4 qualify,
    // giving 3.
    if (vk >= 2) {
      for (int row : {0, 1})
        for (int column : {2, 3}) {
          EXPECT_EQ(m.CellText(row, column), " short");
          EXPECT_EQ(m.SummaryPValue(row, column), PVALUE_SHORT);
        }
    } else {
      EXPECT_EQ(m.CellText(0, 2), "");
    }
  }

  // The end of the run: final row values, the binomial column and row, and
  // Pearson's bins, from scratch as well.
  const int k = m.FinishRun(count);
  EXPECT_EQ(k, 3);  // round(sqrt(12))
  std::vector<double> finalKs(ROWS, -1), finalAd(ROWS, -1);
  for (int r = 0; r < ROWS; ++r) {
    const Scratch s = RowFromScratch(seqs, r, count);
    const int n = static_cast<int>(s.valid.size());
    if (n >= 2) {
      finalKs[r] = KsUniformPValue(s.valid.data(), n);
      finalAd[r] = AdUniformPValue(s.valid.data(), n);
    }
    const double bino = ThresholdBinomialP(s.valid.data(), n);
    EXPECT_EQ(m.CellText(r + 3, 4), bino == PVALUE_SHORT ? "     /" : Text(m, bino)) << r;
    const ResultsModel::PearsonRow& p = m.Pearson()[r];
    // Each row's bin count is round(sqrt(n)) of its own valid count. For example, row 2 has n = 6,
    // giving 2 bins, row 1 has n = 10, giving 3, and row 3 has n = 0, giving 0 bins, which shows "
    // fail".
    const int bins = static_cast<int>(std::sqrt(static_cast<double>(n)) + 0.5);
    ASSERT_EQ(p.m, bins);
    std::vector<unsigned> counts(bins, 0);
    // Clamping keeps x = 1.0 (row 4) in the last bin, not at index bins.
    for (double x : s.valid) ++counts[std::min(static_cast<int>(bins * x), bins - 1)];
    EXPECT_EQ(p.bins, counts) << r;
    if (bins > 0 && !p.slash) {
      // Converted to int because EqualBinsPearsonP takes int counts.
      const std::vector<int> binCounts(counts.begin(), counts.end());
      EXPECT_EQ(p.pvalue, EqualBinsPearsonP(binCounts.data(), bins, n)) << r;
    }
    if (bins == 0) {
      EXPECT_EQ(m.PearsonPValueText(r), " fail");
    }
  }
  EXPECT_EQ(m.FinalKs(), finalKs);
  EXPECT_EQ(m.FinalAd(), finalAd);
  std::vector<double> validAd;
  for (double x : finalAd)
    if (x > -1) validAd.push_back(x);
  EXPECT_EQ(m.CellText(2, 1), std::to_string(validAd.size()));
}

// From ROW_DEPENDENCE_MIN_SEQUENCES sequences on, the summary rows are
// judged under the rows' dependence measured from the run: for rows that
// are independent, about as the independent law judges them, and at the
// end as the goodness-of-fit table's KS row judges the same distance.
TEST_F(ResultsModelTest, SummaryRowsAreJudgedUnderTheRowsDependenceOnceThereAreEnoughSequences) {
  constexpr int rows = 30, count = 2 * ROW_DEPENDENCE_MIN_SEQUENCES;
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  ResultsModel m;
  m.Reset(4, 0.001);
  for (int r = 0; r < rows; ++r) m.AddRow("row " + std::to_string(r));
  std::vector<double> values(rows);
  for (int k = 1; k <= count; ++k) {
    for (double& v : values) v = uniform(gen);
    m.AddSequence(values.data());
    m.UpdateStatistics();
    // With one sequence no row has a KS or AD value yet.
    if (k < 2) continue;
    std::vector<double> ks, ad;
    for (int r = 0; r < rows; ++r) {
      ks.push_back(m.Stats(r).ks);
      ad.push_back(m.Stats(r).ad);
    }
    std::sort(ks.begin(), ks.end());
    std::sort(ad.begin(), ad.end());
    // The first index is the summary row (0 for KS, 1 for AD of the column's values). The second
    // index is the column minus 2 (the rows' KS, then their AD).
    const double independent[2][2] = {{KsUniformPValue(ks.data(), rows), KsUniformPValue(ad.data(), rows)},
                                      {AdUniformPValue(ks.data(), rows), AdUniformPValue(ad.data(), rows)}};
    for (int row : {0, 1})
      for (int column : {2, 3}) {
        const double p = m.SummaryPValue(row, column);
        if (k < ROW_DEPENDENCE_MIN_SEQUENCES) {
          EXPECT_EQ(p, PVALUE_SHORT) << k;
        } else {
          // A 0.05 tolerance is used because the dependence measured from the run only
          // approximates independence for these independent rows.
          EXPECT_NEAR(p, independent[row][column - 2], 0.05) << "row " << row << " column " << column << " after " << k;
        }
      }
  }
  m.FinishRun(count);
  // Recomputed after FinishRun so the summaries use the final row values compared below.
  m.UpdateStatistics();
  const PlotSeries series = SortedPlotSeries(rows, m.FinalKs().data(), m.FinalAd().data());
  const GofResults table = ComputeGofResults(series, m.Third());
  for (int column : {2, 3}) {
    EXPECT_EQ(m.SummaryPValue(0, column), table.probability[GOF_KS][column - 2]);
    // KS must match exactly, while AD is allowed a 1e-12 difference.
    EXPECT_NEAR(m.SummaryPValue(1, column), table.probability[GOF_AD][column - 2], 1e-12);
  }
}

// Four sequences, one of them " short", so the single row has 3 valid values, and table column 9
// (7 + 2) shows the third sequence's " short".
TEST_F(ResultsModelTest, ASingleRowShowsSlashesInBlueAndNoSummary) {
  ResultsModel m;
  m.Reset(4, 0.001);
  m.AddRow("only");
  const double values[] = {0.25, 0.5, PVALUE_SHORT, 0.75};
  for (double v : values) {
    m.AddSequence(&v);
    m.UpdateStatistics();
    EXPECT_EQ(m.CellText(0, 1), "") << "no summary with one row";
  }
  m.FinishRun(4);
  for (int row : {0, 1})
    for (int col : {2, 3}) {
      EXPECT_EQ(m.CellText(row, col), "     /");
      EXPECT_EQ(m.CellTextColour(row, col), CellColour::Blue);
    }
  EXPECT_EQ(m.CellText(3, 1), "3");
  EXPECT_EQ(m.CellText(3, 9), " short");
  EXPECT_EQ(m.CellText(0, 0), "") << "no failure";
}

// FinishRun still returns round(sqrt(1)) = 1, yet no Pearson rows are made and no row has a KS
// value.
TEST_F(ResultsModelTest, OneSequenceGivesCountsButNoJudgementAndNoPearson) {
  const auto seqs = MakeSequences(1, 3);
  ResultsModel m;
  Fill(m);
  m.AddSequence(seqs[0].data());
  m.UpdateStatistics();
  EXPECT_EQ(m.FinishRun(1), 1);
  EXPECT_TRUE(m.Pearson().empty());
  for (int r = 0; r < ROWS; ++r) {
    EXPECT_EQ(m.CellText(r + 3, 2), "");
    EXPECT_EQ(m.CellText(r + 3, 4), "") << "no binomial column after one sequence";
  }
  // The KS summary counts rows with a KS value, and none has one after a single sequence.
  EXPECT_EQ(m.CellText(0, 1), "0");
}

}  // namespace
