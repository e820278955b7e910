// The option tables qm_option_at gives out are the ones the calls read: for
// every option of every call, each end of a range and every word (each of
// its spellings) is taken, one past each end and a word not listed are
// refused naming the key, and a key the table lacks is refused naming the
// call and every key it knows.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace {

std::vector<qm_option_info> options_of(const char* call) {
  std::vector<qm_option_info> out;
  qm_option_info info{};
  for (int i = 0; qm_option_at(call, i, &info) == QM_OK; ++i) out.push_back(info);
  return out;
}

// A call run with an options string: its result, qm_error's reason, and
// the bytes a memory: printer collected.
struct Outcome {
  int code;
  std::string reason;
  std::string bytes;
};

const unsigned char kGray[64] = {};  // an 8 x 8 black picture

Outcome on_memory(const std::function<int(qm_printer*)>& call) {
  qm_printer* p = nullptr;
  if (qm_open(&p, "memory:", nullptr) != QM_OK) return {-100, qm_error(nullptr), ""};
  Outcome o{call(p), qm_error(p), ""};
  size_t n = 0;
  const unsigned char* bytes = qm_memory(p, &n);
  o.bytes.assign(reinterpret_cast<const char*>(bytes), n);
  qm_close(p);
  return o;
}

// Each call that takes options, run with `o`.
const std::map<std::string, std::function<Outcome(const char*)>> kCalls = {
    {"qm_open",
     [](const char* o) {
       // A serial: target so that baud= and flow= apply; the line is missing,
       // so options that are taken end in QM_EOPEN.
       qm_printer* p = nullptr;
       const int r = qm_open(&p, "serial:/dev/quillmar-missing", o);
       qm_close(p);
       return Outcome{r, qm_error(nullptr), ""};
     }},
    {"qm_style",
     [](const char* o) { return on_memory([&](qm_printer* p) { return qm_style(p, o); }); }},
    {"qm_image",
     [](const char* o) {
       return on_memory([&](qm_printer* p) { return qm_image(p, kGray, 8, 8, 8, o); });
     }},
    {"qm_store_logos",
     [](const char* o) {
       const qm_picture pic{kGray, 8, 8, 8};
       return on_memory([&](qm_printer* p) { return qm_store_logos(p, &pic, 1, o); });
     }},
    {"qm_logo",
     [](const char* o) { return on_memory([&](qm_printer* p) { return qm_logo(p, 1, o); }); }},
    {"qm_barcode",
     [](const char* o) {
       return on_memory([&](qm_printer* p) { return qm_barcode(p, "ean8", "9638507", o); });
     }},
    {"qm_qr",
     [](const char* o) { return on_memory([&](qm_printer* p) { return qm_qr(p, "x", 1, o); }); }},
    {"qm_pdf417",
     [](const char* o) {
       return on_memory([&](qm_printer* p) { return qm_pdf417(p, "x", 1, o); });
     }},
    {"qm_datamatrix",
     [](const char* o) {
       return on_memory([&](qm_printer* p) { return qm_datamatrix(p, "x", 1, o); });
     }},
    {"qm_status_ask",
     [](const char* o) {
       qm_state s{};
       return on_memory([&](qm_printer* p) { return qm_status_ask(p, &s, o); });
     }},
};

std::vector<std::string> split(const std::string& s, char by) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(by, start);
    out.push_back(s.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

void expect_taken(const std::string& call, const std::string& o) {
  const Outcome r = kCalls.at(call)(o.c_str());
  EXPECT_NE(QM_EINVAL, r.code) << call << " " << o << ": " << r.reason;
}

void expect_refused(const std::string& call, const std::string& o, const std::string& key) {
  const Outcome r = kCalls.at(call)(o.c_str());
  EXPECT_EQ(QM_EINVAL, r.code) << call << " " << o;
  EXPECT_NE(std::string::npos, r.reason.find(key)) << call << " " << o << ": " << r.reason;
}

TEST(OptionTables, EveryOptionTakesWhatItsRowSaysAndNothingElse) {
  const std::vector<qm_option_info> all = options_of(nullptr);
  ASSERT_FALSE(all.empty());
  std::map<std::string, int> per_call;
  for (const qm_option_info& o : all) {
    SCOPED_TRACE(std::string(o.call) + " " + o.key);
    ASSERT_EQ(1u, kCalls.count(o.call)) << "a call this test does not run";
    ++per_call[o.call];
    EXPECT_STRNE("", o.meaning);
    const std::string key = o.key, call = o.call;
    switch (o.kind) {
      case QM_OPTION_INTEGER: {
        // qm_image's width goes up to the paper's width: 576 dots here.
        const long hi = o.hi == 0 ? 576 : o.hi;
        ASSERT_LE(o.lo, hi);
        expect_taken(call, key + "=" + std::to_string(o.lo));
        expect_taken(call, key + "=" + std::to_string(hi));
        expect_refused(call, key + "=" + std::to_string(o.lo - 1), key);
        expect_refused(call, key + "=" + std::to_string(hi + 1), key);
        expect_refused(call, key + "=x", key);
        if (*o.words != '\0') expect_taken(call, key + "=" + o.words);
        break;
      }
      case QM_OPTION_WORD:
        ASSERT_STRNE("", o.words);
        for (const std::string& word : split(o.words, '|')) {
          for (const std::string& spelling : split(word, '/'))
            expect_taken(call, key + "=" + spelling);
        }
        expect_refused(call, key + "=nonesuch", key);
        expect_refused(call, key, key);
        break;
      case QM_OPTION_FLAG:
        for (const char* v : {"", "=1", "=0", "=on", "=off"}) expect_taken(call, key + v);
        expect_refused(call, key + "=2", key);
        break;
      case QM_OPTION_TEXT: break;  // read by the call itself (open_test.cpp)
      default: ADD_FAILURE() << "kind " << o.kind;
    }
    // A default that is a value ("4", "M", "off") is what the call does
    // without the key: the same bytes.
    ASSERT_NE(nullptr, o.default_value);
    const Outcome given = kCalls.at(call)((key + "=" + o.default_value).c_str());
    if (given.code == QM_OK && call != "qm_open") {
      EXPECT_EQ(kCalls.at(call)("").bytes, given.bytes) << key << "=" << o.default_value;
    }
  }
  // Every call that takes options has its table; a key none has is refused
  // naming the call and each key of its table.
  for (const auto& [call, run] : kCalls) {
    SCOPED_TRACE(call);
    ASSERT_GT(per_call[call], 0);
    const Outcome r = run("colour=red");
    EXPECT_EQ(QM_EINVAL, r.code);
    EXPECT_NE(std::string::npos, r.reason.find("colour")) << r.reason;
    EXPECT_NE(std::string::npos, r.reason.find(call)) << r.reason;
    for (const qm_option_info& o : options_of(call.c_str())) {
      EXPECT_NE(std::string::npos, r.reason.find(o.key)) << r.reason;
    }
  }
}

TEST(OptionTables, EnumerationEndsAndTheRangesAgreeWithQmOptionRange) {
  qm_option_info info{};
  EXPECT_EQ(QM_EINVAL, qm_option_at("qm_cut", 0, &info));  // takes no options
  EXPECT_EQ(QM_EINVAL, qm_option_at(nullptr, -1, &info));
  EXPECT_EQ(QM_EINVAL, qm_option_at("qm_qr", 0, nullptr));
  const std::vector<qm_option_info> qr = options_of("qm_qr");
  ASSERT_FALSE(qr.empty());
  EXPECT_EQ(QM_EINVAL, qm_option_at("qm_qr", static_cast<int>(qr.size()), &info));
  ASSERT_EQ(QM_OK, qm_option_at("qm_barcode_data", 0, &info));  // qm_barcode's options
  EXPECT_STREQ("qm_barcode", info.call);
  EXPECT_STREQ("size", qr[0].key);
  EXPECT_EQ(1, qr[0].lo);
  EXPECT_EQ(16, qr[0].hi);
  EXPECT_STREQ("4", qr[0].default_value);
  for (const qm_option_info& o : options_of("qm_open")) {
    long lo = 0, hi = 0;
    const int r = qm_option_range(o.key, &lo, &hi);
    EXPECT_EQ(o.kind == QM_OPTION_INTEGER ? QM_OK : QM_EINVAL, r) << o.key;
    if (r == QM_OK) {
      EXPECT_EQ(o.lo, lo) << o.key;
      EXPECT_EQ(o.hi, hi) << o.key;
    }
  }
}

// qm_store_logos takes qm_image's options but align (it prints nothing).
TEST(OptionTables, StoringLogosTakesNoAlignment) {
  expect_refused("qm_store_logos", "align=center", "align");
  expect_taken("qm_image", "align=centre");
}

}  // namespace
