#!/bin/sh
# The smoothed chi-square against Pearson's plain chi-square on the same
# counts (tools/smoothing/results.txt). From the repository root, after
# cmake --build build --target smoothing_law:
#   sh tools/smoothing/run.sh > tools/smoothing/results.txt
# Laws: plain (Pearson's X, chi-square law), s0.5 (the former smoothing: a
# shift of variance 1/2 for the least likely class, chi-square law),
# smoothed (battery/RandomisedPValue.h as built), and in the null runs
# rule0.25 (the same with a quarter of its shift's variance).
L=laws=plain,s0.5,smoothed
N=laws=plain,s0.5,smoothed,rule0.25
T=2
echo "# sh tools/smoothing/run.sh > tools/smoothing/results.txt"
echo "## power: 720 classes (the orders of 6 words; 32-bit words at 2^20 bits give 5461 tuples), E = 7.58"
build/tools/smoothing_law power uniform:720 5458 0.1268 400000 1 $T $L
build/tools/smoothing_law second uniform:720 5458 0.0237 2000 4000 1 $T $L
echo "## power: the windowed autocorrelation test's classes, at its settings (2^17 bits: S = 2, d = 32768; S = 4, d = 0..16384)"
build/tools/smoothing_law power autow:2 32768 0.017 400000 1 $T $L
build/tools/smoothing_law power autow:4 16384 0.025 400000 1 $T $L
echo "## power: the same classes at E_min = 7.6 (sequences of a few hundred bits)"
build/tools/smoothing_law power autow:2 30 0.45 400000 1 $T $L
build/tools/smoothing_law power autow:4 121 0.3 400000 1 $T $L
echo "## null, 2 10^6 draws per setting"
for spec in "uniform:720 5458" "uniform:720 20000" "uniform:5040 28000" "uniform:120 640" "uniform:120 2000" \
    "uniform:24 130" "uniform:24 2000" "uniform:6 31" "uniform:6 200" "uniform:6 1000" "uniform:6 5000" \
    "uniform:6 20000" "autow:2 1000" "autow:2 20000" "autow:2 65536" "autow:4 200" "autow:4 1000" \
    "autow:4 20000" "autow:4 32768"; do
  set -- $spec
  build/tools/smoothing_law null $1 $2 2000000 3 $T $N
done
