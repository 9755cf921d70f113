#!/bin/sh
# First-level power of the exact randomised law (rows of few draws over few
# classes: ExactLawBeforeSmoothing) against Pearson's plain chi-square and
# the smoothing on the same counts, at the nominal levels and at each law's
# true level (tools/smoothing/power_exact.txt). From the repository root,
# after cmake --build build --target smoothing_law:
#   sh tools/smoothing/power_exact.sh > tools/smoothing/power_exact.txt
# Permutation t = 4 (24 classes of 7.58) has no exact law within reach: the
# smoothing only.
T=4
echo "# sh tools/smoothing/power_exact.sh > tools/smoothing/power_exact.txt"
echo "## Windowed autocorrelation S = 2, 30 pairs (3 classes, E_min 7.5)"
build/tools/smoothing_law power autow:2 30 0.45 400000 1 $T laws=plain,smoothed,exact
echo "## Windowed autocorrelation S = 4, 121 pairs (5 classes, E_min 7.56)"
build/tools/smoothing_law power autow:4 121 0.3 400000 1 $T laws=plain,smoothed,exact
echo "## Permutation t = 3, 31 tuples (6 classes of 5.17)"
build/tools/smoothing_law power uniform:6 31 0.6 400000 1 $T laws=plain,smoothed,exact
echo "## Permutation t = 4, 182 tuples (24 classes of 7.58): no exact law (smoothing kept)"
build/tools/smoothing_law power uniform:24 182 0.3 400000 1 $T laws=plain,smoothed
echo "## The null law of each at 2 10^6 draws"
build/tools/smoothing_law null autow:2 30 2000000 1 $T laws=plain,smoothed,exact
build/tools/smoothing_law null autow:4 121 2000000 1 $T laws=plain,smoothed,exact
build/tools/smoothing_law null uniform:6 31 2000000 1 $T laws=plain,smoothed,exact
