#include "bench_vp.h"

// Built without the virtual printer: nothing to measure.
void register_vp_benchmarks() {}

bool profile_vp(int) { return false; }
