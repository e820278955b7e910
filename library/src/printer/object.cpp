// The printer object's own facts: the reason of a failure, the alignment
// words, the paper, the model list's calls and the text conversion of
// quillmar.h's text calls. Opening is in open.cpp, jobs and delivery in
// job.cpp, status in status.cpp.
#include <algorithm>
#include <cstring>

#include "core/models.h"
#include "printer/printer.h"

namespace quillmar {

int fail(qm_printer* p, int code, std::string reason) {
  p->error = std::move(reason);
  return code;
}

int align_index(const std::string& word) {
  if (word == "left") return 0;
  if (word == "center" || word == "centre") return 1;
  if (word == "right") return 2;
  return -1;
}

}  // namespace quillmar

using namespace quillmar;

extern "C" {

QM_API int qm_paper(qm_printer* p, int* dots, int* columns_a, int* columns_b) {
  return call(p, "qm_paper", [&]() -> int {
    if (dots != nullptr) *dots = p->paper_dots;
    if (columns_a != nullptr) *columns_a = p->columns_a;
    if (columns_b != nullptr) *columns_b = p->columns_b;
    return QM_OK;
  });
}

QM_API int qm_model_profile(const char* name, const char* kind) {
  const PrinterModel* m = find_model(name);
  if (m == nullptr) return -1;
  if (kind == nullptr || std::strcmp(kind, "serial") == 0 || std::strcmp(kind, "file") == 0) {
    return m->serial;
  }
  if (std::strcmp(kind, "tcp") == 0 || std::strcmp(kind, "memory") == 0) return m->tcp;
  return -1;
}

QM_API const char* qm_model_name(int index) {
  constexpr int count = static_cast<int>(sizeof kPrinterModels / sizeof kPrinterModels[0]);
  return index >= 0 && index < count ? kPrinterModels[index].name : nullptr;
}

QM_API int qm_to_printer_text(const char* utf8, char* out, size_t cap) {
  if (utf8 == nullptr || (out == nullptr && cap > 0)) return QM_EINVAL;
  const std::string bytes = to_cp1252(utf8, nullptr);
  if (cap > 0) {
    const size_t n = std::min(bytes.size(), cap - 1);
    std::memcpy(out, bytes.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
}

}  // extern "C"
