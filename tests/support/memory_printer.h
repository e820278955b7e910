// A printer object on a memory: target, for tests that look at the bytes a
// call makes without a peer: opened with `options`, closed when it goes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bytes.h"
#include "quillmar_printer.h"

namespace qtest {

struct MemoryPrinter {
  explicit MemoryPrinter(const std::string& options = "") {
    EXPECT_EQ(QM_OK, qm_open(&p, "memory:", options.c_str()))
        << options << ": " << qm_error(nullptr);
  }
  ~MemoryPrinter() { qm_close(p); }
  MemoryPrinter(const MemoryPrinter&) = delete;
  MemoryPrinter& operator=(const MemoryPrinter&) = delete;
  // What the printer got since the last call of this.
  Bytes take() {
    size_t n = 0;
    const unsigned char* b = qm_memory(p, &n);
    Bytes out(b, b + n);
    qm_memory_clear(p);
    return out;
  }
  qm_printer* p = nullptr;
};

}  // namespace qtest
