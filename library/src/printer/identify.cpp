// The printer says who it is: GS I 66, 67 and 65 (maker, model, firmware),
// each answered "_", the text and NUL, matched against the printer
// database. model=auto of qm_open takes the model it matches; qm_identify
// asks at any time.
#include <chrono>
#include <cstring>

#include "core/commands.h"
#include "core/models.h"
#include "printer/printer.h"

namespace quillmar {

namespace {

constexpr size_t kLongestAnswer = 80;

// One GS I n answer's text; false when none came within the deadline.
bool ask_id(qm_printer* p, uint8_t n, int reply_ms, std::string* text) {
  const auto request = command::printer_id(n);
  size_t written = 0;
  if (!p->link->write_all(request.bytes, request.size, reply_ms, &written)) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply_ms);
  std::string got;
  while (got.size() < kLongestAnswer) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    uint8_t b = 0;
    size_t one = 0;
    if (p->link->read(&b, 1, &one, static_cast<int>(left)) != platform::ReadResult::kData ||
        one == 0) {
      return false;
    }
    if (b == 0) break;
    got.push_back(static_cast<char>(b));
  }
  if (!got.empty() && got[0] == '_') got.erase(0, 1);
  // Printable ASCII only: the text goes into reasons and a C struct.
  text->clear();
  for (char c : got) text->push_back(c >= 0x20 && c < 0x7F ? c : '?');
  return true;
}

const model_database::Model* match(const std::string& maker, const std::string& model) {
  if (const model_database::Model* m = find_database_model(model)) return m;
  for (const model_database::Model& m : model_database::kModels) {
    if (same_model_name(model, m.title)) return &m;
  }
  // "TM-T88V (GS I)" or "TSP600 Series": a database name the model's text
  // begins with, of the same maker.
  const model_database::Model* best = nullptr;
  for (const model_database::Model& m : model_database::kModels) {
    const size_t n = std::strlen(m.name);
    if (model.size() > n && same_model_name(model.substr(0, n), m.name) &&
        (model[n] == ' ' || model[n] == '(') && same_model_name(maker, m.vendor) &&
        (best == nullptr || n > std::strlen(best->name))) {
      best = &m;
    }
  }
  return best;
}

}  // namespace

Identified identify(qm_printer* p, int reply_ms) {
  Identified id;
  if (!p->link->discard_input()) {
    id.reason = "stale input could not be discarded before GS I";
    return id;
  }
  if (!ask_id(p, 66, reply_ms, &id.maker)) {
    id.reason =
        "the printer did not answer GS I (printer ID) within " + std::to_string(reply_ms) + " ms";
    return id;
  }
  id.answered = true;
  ask_id(p, 67, reply_ms, &id.model);
  ask_id(p, 65, reply_ms, &id.firmware);
  p->link->discard_input();
  const std::string says = "the printer says it is " + id.maker + " " + id.model +
                           (id.firmware.empty() ? "" : " (firmware " + id.firmware + ")");
  id.match = match(id.maker, id.model);
  id.reason = id.match != nullptr ? says + ": the database's " + id.match->name
                                  : says + ", a model the printer database does not have";
  return id;
}

}  // namespace quillmar

namespace {

void copy(char* to, size_t cap, const std::string& s) {
  const size_t n = std::min(cap - 1, s.size());
  std::memcpy(to, s.data(), n);
  to[n] = '\0';
}

}  // namespace

extern "C" QM_API int qm_identify(qm_printer* p, qm_identity* out) {
  return quillmar::call(p, "qm_identify", [&]() -> int {
    if (out == nullptr) return quillmar::fail(p, QM_EINVAL, "no place for the identity (NULL)");
    *out = qm_identity{};
    copy(out->chosen, sizeof out->chosen, quillmar::profile_label(*p->profile));
    copy(out->why, sizeof out->why, p->profile_why);
    if (p->in_job) return quillmar::fail(p, QM_ESTATE, "a job is open: identify before qm_begin");
    const int open = quillmar::check_open(p);
    if (open != QM_OK) return open;
    const quillmar::Identified id = quillmar::identify(p, p->reply_timeout_ms);
    copy(out->maker, sizeof out->maker, id.maker);
    copy(out->model, sizeof out->model, id.model);
    copy(out->firmware, sizeof out->firmware, id.firmware);
    copy(out->match, sizeof out->match, id.match != nullptr ? id.match->name : "");
    copy(out->reason, sizeof out->reason, id.reason);
    if (!id.answered) return quillmar::fail(p, QM_ENOREPLY, p->target + ": " + id.reason);
    return QM_OK;
  });
}
