// Benchmarks of the text encoder behind qm_text: ns per character for
// Latin, Cyrillic, mixed and drawn text, beside the printer's print time.
#pragma once

void register_text_benchmarks();
