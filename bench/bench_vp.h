// Benchmarks of the virtual printer, when it is built: bytes parsed per
// second, and the time to render the sample receipt to PNG.
#pragma once

void register_vp_benchmarks();
