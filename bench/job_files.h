// Where the virtual printer's benchmarks write their pictures: a private
// directory, each job's PNG under a number of its own (0001.png, 0002.png,
// ...) as the program names its jobs, so that no write replaces an earlier
// file. Every kBatch files the directory is emptied with the timing paused;
// the directory goes at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

class JobFiles {
 public:
  static constexpr int kBatch = 256;
  JobFiles() {
    char dir[] = "/tmp/quillmar-bench-XXXXXX";
    if (::mkdtemp(dir) != nullptr) dir_ = dir;
  }
  ~JobFiles() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  JobFiles(const JobFiles&) = delete;
  JobFiles& operator=(const JobFiles&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }
  // The name of the next job's PNG; empties the directory (timing paused)
  // once it holds kBatch of them.
  std::string next(benchmark::State& st) {
    if (count_ == kBatch) {
      st.PauseTiming();
      empty();
      st.ResumeTiming();
    }
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.png", ++count_);
    last_ = dir_ + name;
    return last_;
  }
  const std::string& last() const { return last_; }

 private:
  void empty() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir_, ec)) {
      if (e.path().extension() == ".png") std::filesystem::remove(e.path(), ec);
    }
    count_ = 0;
  }
  std::string dir_;
  std::string last_;
  int count_ = 0;
};
