// The printer calls' option strings: the first byte picks a call's table,
// the rest (to the first NUL) is its options. A string is either read whole,
// every value within its row (a number in the range or the row's word, a
// word of the row's list, a flag 0 or 1) and every key not given at its
// default, or refused with a reason naming what it refuses; qm_open and
// qm_style on a memory: printer agree with the table, and a refused qm_style
// sends nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer/option_tables.h"
#include "quillmar_printer.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "option_strings: %s\n", what);
    std::abort();
  }
}

const quillmar::CallOptions* const kTables[] = {
    &quillmar::kOpenOptions,       &quillmar::kStyleOptions,  &quillmar::kImageOptions,
    &quillmar::kStoreLogosOptions, &quillmar::kLogoOptions,   &quillmar::kBarcodeOptions,
    &quillmar::kQrOptions,         &quillmar::kPdf417Options, &quillmar::kDataMatrixOptions,
    &quillmar::kStatusAskOptions};

int word_count(const char* words) {
  int n = *words != '\0' ? 1 : 0;
  for (const char* w = words; *w != '\0'; ++w) n += *w == '|';
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillmar;
  if (size < 1 || size > 4096) return 0;
  const CallOptions& table = *kTables[data[0] % (sizeof kTables / sizeof kTables[0])];
  const std::string text(reinterpret_cast<const char*>(data + 1),
                         strnlen(reinterpret_cast<const char*>(data + 1), size - 1));
  constexpr long kPaper = 576;
  std::vector<Option> list;
  OptionValues v;
  std::string reason;
  const bool read = read_options(table, text.c_str(), kPaper, &list, &v, &reason);
  check(read == reason.empty(), "a refusal without a reason, or a reason without a refusal");
  if (read) {
    for (size_t i = 0; i < table.count; ++i) {
      const OptionRow& s = table.entries[i];
      if (!v.has(i)) {
        check(v.value[i] == s.initial, "a key not given away from its default");
        continue;
      }
      const long n = v.value[i];
      switch (s.kind) {
        case OptionKind::kInteger:
          check((n >= s.lo && n <= (s.hi == kPaperWidth ? kPaper : s.hi)) ||
                    (*s.words != '\0' && n == s.word_value),
                "a number outside its range");
          break;
        case OptionKind::kWord:
          check(n >= 0 && n < word_count(s.words), "no word of the list");
          break;
        case OptionKind::kFlag: check(n == 0 || n == 1, "a flag other than 0 or 1"); break;
        case OptionKind::kText: break;
      }
    }
    for (size_t a = 0; a < list.size(); ++a) {
      for (size_t b = a + 1; b < list.size(); ++b) check(list[a].key != list[b].key, "a key twice");
    }
  }
  // The calls read the same table: what it refuses they refuse, and a
  // refused style sends nothing.
  if (&table == &kOpenOptions) {
    qm_printer* p = nullptr;
    const int r = qm_open(&p, "memory:", text.c_str());
    check(read || r == QM_EINVAL, "qm_open took what its table refuses");
    qm_close(p);
  } else if (&table == &kStyleOptions) {
    qm_printer* p = nullptr;
    check(qm_open(&p, "memory:", nullptr) == QM_OK, "memory: did not open");
    const int r = qm_style(p, text.c_str());
    size_t n = 0;
    qm_memory(p, &n);
    check(read == (r == QM_OK), "qm_style and its table disagree");
    check(r == QM_OK || n == 0, "a refused style sent bytes");
    qm_close(p);
  }
  return 0;
}
