#include "bench_vp.h"

#include <cstdio>

// Built without the virtual printer: nothing to measure.
void register_vp_benchmarks() {}

bool profile_vp(int) { return false; }

int same_picture(int, char**) {
  std::fprintf(stderr, "built without the virtual printer: no pictures to compare\n");
  return 2;
}
