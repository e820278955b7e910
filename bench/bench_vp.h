// Benchmarks of the virtual printer, when it is built: bytes parsed per
// second, and the time to render the sample receipt to PNG.
#pragma once

void register_vp_benchmarks();

// Under callgrind (./bench.sh --profile vp): `jobs` rounds of the sample
// receipt, a 190 mm receipt and every corpus stream parsed, rendered and
// written as PNG, collection on only around each job, after one round
// not counted (the font's glyphs rendered once). False when a PNG
// was not written or the build has no callgrind.h.
bool profile_vp(int jobs);

// ./bench.sh --peers' check: renders each NAME=FILE stream as the virtual
// printer does, writes FILE.png, and prints per sender whether its picture is
// the first one's dot for dot. 0 when all are the same, 1 otherwise.
int same_picture(int n, char** named_files);
