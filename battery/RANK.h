#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "battery/MergedChiSquare.h"
#include "battery/TESTthd.h"

// Ranks over GF(2) of R x C binary matrices filled with consecutive bits,
// judged against the exact rank law by a chi-square over classes merged
// from the full rank downward, for every matrix size the mode walks.
// The exact law, under the multinomial law of N matrices, of Pearson's
// chi-square over three or four classes of probabilities q[0..classes - 1]
// (what is left, 1 - the sum of the q, is not judged): ExactClassLaw.
class FewClassLaw : public ExactClassLaw {
 public:
  FewClassLaw(uint64_t N, const double* q, int classes = 3);
};

class RANK : public TESTthd {
 public:
  void RunTest() override;

  // Tests the size in rows x cols; appends at most one pair to the slot.
  void RankOneSize(int slot);

  // The size under test.
  static int rows, cols;

 private:
  // The exact law of the size R x C of three (or four) classes with N
  // matrices, made at its first sequence of the run.
  const FewClassLaw& FewClassLawOf(int R, int C, uint64_t N, const double* q, int classes);

  std::vector<uint64_t> matrix_;  // rows of ceil(cols / 64) words
  std::vector<uint64_t> counts_;  // per rank
  std::vector<double> law_;       // per rank
  std::vector<int> classOf_;      // per rank: its class, or -1 when not judged
  // The exact laws of the sizes met in this run that need one, by size.
  struct SizeLaw {
    int R, C;
    FewClassLaw law;
  };
  std::vector<SizeLaw> fewClassLaws_;
  // The sequence's hash, made at most once per sequence (RunTest clears
  // hashed_), when a size needs it.
  uint64_t hash_ = 0;
  bool hashed_ = false;
};

// The probability that a random R x C matrix over GF(2) has rank r
// (0 <= r <= min(R, C)).
double RankProbability(int R, int C, int r);

// The rank over GF(2) of the matrix in RANK::rows rows of `words` 64-bit
// words each (column j of a row is bit j % 64 of word j / 64; the columns
// from RANK::cols on are 0). Rearranges and overwrites the rows.
int Gf2Rank(uint64_t* matrix, int words);

// The rank over GF(2) of a matrix of at most 32 rows and 32 columns: row r
// in rowsBits[r] (32 rows, the ones past the matrix 0), column j its bit j,
// columns from C on 0. Overwrites the rows.
int SmallRank(uint32_t* rowsBits, int C);
