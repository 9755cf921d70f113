// The null law at the settings where the small-class and discrete laws were
// mended (tools/nullrun/results/sweep): each test class the window offers,
// at the shortest sequence the engine's checks admit for it (or where its
// mended law starts), a few hundred sequences of a fixed seed. Each row
// checked here holds its null (KS above 1e-4) and, where its statistic is
// discrete, takes no p-value twice (randomised over its exact law's atoms).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "battery/NullLaw.h"
#include "battery/RunState.h"
#include "battery/TESTthd.h"
#include "engine/TestFactory.h"
#include "tools/nullrun/NullRun.h"

namespace {

struct ShortestCase {
  int slot;
  uint32_t bits;
  std::vector<const char*> params;  // name=value, as null_run takes them
  std::vector<const char*> labels;  // checked for KS
  bool distinct;                    // and for no repeated p-value
  bool constantFails;               // a constant sequence fails every checked row
};

const ShortestCase CASES[] = {
    // Few walks over few classes: exact multinomial laws, randomised.
    {SLOT_RWDST, 40, {}, {"RW_dst 2"}, true, true},
    {SLOT_RW1D, 40, {"zarWlkLmin=2", "zarWlkLmax=2", "zarWlkLstp=-1", "zarWlkSk=1"}, {"RW_Smax 2"}, true, true},
    {SLOT_RW2D, 56, {"rw2dLmin=1", "rw2dLmax=6", "rw2dLstp=1"}, {"RW2D_fix 2"}, true, true},
    {SLOT_WEIGHT, 640, {"weightSmin=1", "weightSmax=32", "weightSstp=-1", "weightProb=4"}, {"Weight 1_50"}, true, true},
    {SLOT_PARTITION, 1344, {"partitionSmin=2", "partitionSmax=8", "partitionSstp=2", "partitionKnum=20"},
     {"Partition_4_8"}, true, true},
    {SLOT_RANK, 1920,
     {"rankRmin=2", "rankRmax=1024", "rankRstp=-1", "rankCmin=-2", "rankCmax=2", "rankCstp=1", "rankM=1"},
     {"Rank 2x2"}, true, true},
    {SLOT_AUTOW, 48,
     {"autowSmin=3", "autowSmax=3", "autowSstp=1", "autowDmin=1", "autowDmax=1", "autowDstp=1", "autowMaxPv=0"},
     {"AutoW 3_1"}, true, true},
    {SLOT_LINCPLX, 800, {"liCoLen=20", "liCoOptlen=1", "liCoK=0"}, {"LClen_20_2"}, true, true},
    // Counts randomised over their atoms (a constant sequence gives them
    // too many collisions and too few peaks: p-values near 1, which the
    // second level sees).
    {SLOT_COLLISION, 15851, {"collisionSmin=1", "collisionSmax=31", "collisionSstp=-1"}, {"Collision 11_10.5"}, true, false},
    {SLOT_PEAK, 32768, {"peakDist=1", "peakNmax=67108864", "peakNopt=4194304"}, {"Peak 0.01_1", "Peak 0.5_1"}, true, false},
    // Exact laws of short sequences.
    {SLOT_CUSUM, 64, {}, {"Cusum 1", "Cusum 2"}, true, true},
    {SLOT_TWOBIT, 64, {}, {"Two-bit"}, true, true},
    {SLOT_SERIAL, 64, {"serialSmin=2", "serialSmax=2", "serialSstp=1"}, {"Serial 2_1", "Serial 2_2"}, true, true},
    {SLOT_NOTM, 363, {"notmSmin=2", "notmSmax=2", "notmSstp=1", "notmTempl=4"}, {"NOTM 2_1", "NOTM 2_2"}, true, true},
    {SLOT_NOTM, 1604, {"notmSmin=2", "notmSmax=2", "notmSstp=1", "notmTempl=4"}, {"NOTM 2_1", "NOTM 2_2"}, true, true},
    {SLOT_SHORTBLK, 45,
     {"shortBlkDmin=22", "shortBlkDmax=22", "shortBlkDstp=-1", "shortBlkSmin=1", "shortBlkSmax=31", "shortBlkSstp=-1"},
     {"Short blk 2_22"}, true, true},
    {SLOT_AUTOW, 16,
     {"autowSmin=1", "autowSmax=1", "autowSstp=1", "autowDmin=1", "autowDmax=1", "autowDstp=1", "autowMaxPv=0"},
     {"AutoW 1_1"}, true, true},
    // Laws judged from the length on which they hold.
    {SLOT_OET, 1024, {"oetSmin=2", "oetSmax=2", "oetSstp=1"}, {"OET 2"}, false, true},
    {SLOT_BLKGAP, 2048, {}, {"BlkGap BLK", "BlkGap GAP"}, false, true},
    {SLOT_BLKGAPDIS, 256, {"blkGapDstSmin=1", "blkGapDstSmax=1", "blkGapDstSstp=1"}, {"BGdst 1"}, false, true},
    {SLOT_NOTM, 2000, {"notmSmin=2", "notmSmax=2", "notmSstp=1", "notmTempl=4"}, {"NOTM 2_1", "NOTM 2_2"}, false, true},
    // Lattice and moment laws from the length on which they hold (shorter:
    // the rows of SHORT_CASES).
    {SLOT_SHORTBLK, 4096,
     {"shortBlkDmin=2048", "shortBlkDmax=2048", "shortBlkDstp=1", "shortBlkSmin=2", "shortBlkSmax=2", "shortBlkSstp=1"},
     {"Short blk 2_2048"}, true, true},
    {SLOT_SERIAL, 1024, {"serialSmin=3", "serialSmax=5", "serialSstp=1"},
     {"Serial 3_1", "Serial 4_1", "Serial 4_2", "Serial 5_1", "Serial 5_2"}, true, true},
    {SLOT_SERIAL, 16384, {"serialSmin=3", "serialSmax=3", "serialSstp=1"}, {"Serial 3_2"}, true, true},
    {SLOT_RW1D, 1280, {"zarWlkLmin=4", "zarWlkLmax=4", "zarWlkLstp=1", "zarWlkSk=1"}, {"RW_Smax 4", "RW_stpup 4"}, false,
     true},
    {SLOT_RWDST, 2560, {}, {"RW_dst 8"}, false, true},
    // Smoothed rows over few draws: the exact law of their class counts,
    // randomised (ExactLawBeforeSmoothing): S = 2 over 30 pairs, S = 4 over
    // 121, permutation t = 3 over 31 tuples of 32-bit words.
    {SLOT_AUTOW, 62,
     {"autowSmin=2", "autowSmax=2", "autowSstp=1", "autowDmin=1", "autowDmax=1", "autowDstp=1", "autowMaxPv=0"},
     {"AutoW 2_1"}, true, true},
    {SLOT_AUTOW, 488,
     {"autowSmin=4", "autowSmax=4", "autowSstp=1", "autowDmin=1", "autowDmax=1", "autowDstp=1", "autowMaxPv=0"},
     {"AutoW 4_1"}, true, true},
    {SLOT_PERM, 3040,
     {"permutationSmin=32", "permutationSmax=32", "permutationSstp=1", "permutationGmin=3", "permutationGmax=3",
      "permutationGstp=1"},
     {"Permutation 32_3"}, true, true},
};

struct ShortCase {
  int slot;
  uint32_t bits;
  std::vector<const char*> params;
  std::vector<const char*> shortLabels;  // " short" at this length
  std::vector<const char*> otherLabels;  // and these not
};

// Rows " short" below the length on which their law holds (their headers
// give the null runs that set it); each just below that length.
const ShortCase SHORT_CASES[] = {
    {SLOT_SHORTBLK, 2048,
     {"shortBlkDmin=1024", "shortBlkDmax=1024", "shortBlkDstp=1", "shortBlkSmin=1", "shortBlkSmax=2", "shortBlkSstp=1"},
     {"Short blk 2_1024"}, {"Short blk 1_1024"}},
    {SLOT_SERIAL, 1023, {"serialSmin=2", "serialSmax=6", "serialSstp=1"},
     {"Serial 3_1", "Serial 3_2", "Serial 4_1", "Serial 4_2", "Serial 5_1", "Serial 5_2"},
     {"Serial 2_1", "Serial 2_2", "Serial 6_1", "Serial 6_2"}},
    {SLOT_SERIAL, 16383, {"serialSmin=3", "serialSmax=3", "serialSstp=1"}, {"Serial 3_2"}, {"Serial 3_1"}},
    {SLOT_RW1D, 1279, {"zarWlkLmin=4", "zarWlkLmax=4", "zarWlkLstp=1", "zarWlkSk=1"}, {"RW_Smax 4", "RW_stpup 4"}, {}},
    {SLOT_RWDST, 905, {}, {"RW_dst 6"}, {}},
};

double ResultOf(int slot, const char* label) {
  const auto& labels = resultLabels[slot];
  const auto at = std::find_if(labels.begin(), labels.end(), [&](const char* l) { return std::string(l) == label; });
  if (at == labels.end()) return -100;  // no such row
  return resultPValues[slot][static_cast<size_t>(at - labels.begin())];
}

class ShortestSettingsNullLaw : public ::testing::TestWithParam<ShortestCase> {
 protected:
  static void SetUpTestSuite() { EnsureLnFactorial(1 << 20); }
  void SetUp() override {
    dataDir = const_cast<char*>(QV_BIN_DIR);
    pathBuf = scratch_;
  }
  void TearDown() override {
    dataDir = nullptr;
    pathBuf = nullptr;
  }
  char scratch_[PATH_BUF_SIZE];
};

}  // namespace

TEST_P(ShortestSettingsNullLaw, HoldsItsNull) {
  const ShortestCase& c = GetParam();
  for (const char* p : c.params) ASSERT_TRUE(nullrun::SetParam(p)) << p;
  // The constructors read the run's length and count (the collision test
  // takes its word counts from the limits file's section for 2 sequences).
  seqLen = c.bits;
  seqCount = 2;
  std::unique_ptr<TESTthd> test(CreateTest(c.slot));
  ASSERT_NE(test, nullptr);
  ASSERT_NE(test->status, TEST_DISABLED);
  const nullrun::NullLaw law = nullrun::RunNullLaw(*test, c.slot, c.bits, 300, 0x5EED0000u + c.slot);
  for (const char* label : c.labels) {
    ASSERT_EQ(law.count(label), 1u) << label;
    const nullrun::LabelLaw& row = law.at(label);
    EXPECT_EQ(row.pvalues.size(), 300u) << label;
    EXPECT_GT(row.ks, 1e-4) << label;
    if (c.distinct) ExpectNoRepeatedPValues(law, label);
  }
}

TEST_P(ShortestSettingsNullLaw, AConstantSequenceFailsNotShort) {
  // A plainly bad input at the same settings fails with a tiny p-value,
  // never " short".
  const ShortestCase& c = GetParam();
  if (!c.constantFails) GTEST_SKIP() << "its rows flag too few events";
  for (const char* p : c.params) ASSERT_TRUE(nullrun::SetParam(p)) << p;
  seqLen = c.bits;
  seqCount = 2;
  std::vector<uint32_t> zeros(c.bits / 32 + 2, 0);
  seqBits = zeros.data();
  std::unique_ptr<TESTthd> test(CreateTest(c.slot));
  ASSERT_NE(test, nullptr);
  test->slot = c.slot;
  test->RunTest();
  for (const char* label : c.labels) {
    const auto& labels = resultLabels[c.slot];
    const auto at = std::find_if(labels.begin(), labels.end(), [&](const char* l) { return std::string(l) == label; });
    ASSERT_NE(at, labels.end()) << label;
    const double p = resultPValues[c.slot][static_cast<size_t>(at - labels.begin())];
    EXPECT_TRUE(p == PVALUE_FAIL || (p >= 0 && p < 1e-3)) << label << " " << p;
  }
  for (char* l : resultLabels[c.slot]) delete[] l;
  resultLabels[c.slot].clear();
  resultPValues[c.slot].clear();
  seqBits = nullptr;
}

class ShortBelowTheirLaws : public ::testing::TestWithParam<ShortCase> {
 protected:
  static void SetUpTestSuite() { EnsureLnFactorial(1 << 20); }
};

TEST_P(ShortBelowTheirLaws, TheirRowsAreShort) {
  const ShortCase& c = GetParam();
  for (const char* p : c.params) ASSERT_TRUE(nullrun::SetParam(p)) << p;
  seqLen = c.bits;
  seqCount = 2;
  // A good sequence's bits (splitmix64 steps from a fixed seed).
  std::vector<uint32_t> bits(c.bits / 32 + 2);
  uint64_t x = 0x5EED5EEDu;
  for (auto& w : bits) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    w = static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  seqBits = bits.data();
  std::unique_ptr<TESTthd> test(CreateTest(c.slot));
  ASSERT_NE(test, nullptr);
  test->slot = c.slot;
  test->RunTest();
  for (const char* label : c.shortLabels) EXPECT_EQ(ResultOf(c.slot, label), PVALUE_SHORT) << label;
  for (const char* label : c.otherLabels) {
    const double p = ResultOf(c.slot, label);
    EXPECT_TRUE(p >= 0 && p <= 1) << label << " " << p;
  }
  for (char* l : resultLabels[c.slot]) delete[] l;
  resultLabels[c.slot].clear();
  resultPValues[c.slot].clear();
  seqBits = nullptr;
}

INSTANTIATE_TEST_SUITE_P(BelowTheirLengths, ShortBelowTheirLaws, ::testing::ValuesIn(SHORT_CASES),
                         [](const ::testing::TestParamInfo<ShortCase>& info) {
                           return std::string(nullrun::CLASS_NAMES[info.param.slot]) + "_" +
                                  std::to_string(info.param.bits);
                         });

INSTANTIATE_TEST_SUITE_P(AtTheirShortestLengths, ShortestSettingsNullLaw, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<ShortestCase>& info) {
                           return std::string(nullrun::CLASS_NAMES[info.param.slot]) + "_" +
                                  std::to_string(info.param.bits);
                         });
