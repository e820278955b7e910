// The files the program writes into --out and --logos, directories others
// may write to as well: a link planted at any name it writes by is never
// followed, and what it writes is whole.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using qtest::Bytes;
using qtest::Client;
using qtest::text_bytes;
using qtest::operator+;

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(Files, LinksPlantedInTheOutputAndLogoDirectoriesAreNotFollowed) {
  const std::string dir = vptest::temp_dir();
  const std::string victim = dir + "/victim", logos = dir + "/logos";
  { std::ofstream(victim) << "precious\n"; }
  ASSERT_EQ(0, ::mkdir(logos.c_str(), 0777));
  // Every name a writer of the whole file could pick beside its target, the
  // hidden temporary names included, links to the victim.
  // (A link at a job's own name would only move the job's number on.)
  const std::vector<std::string> names = {".0001.txt.partial", ".0001.png.part", ".0001.txt.part",
                                          ".0001.png.partial"};
  const std::vector<std::string> logo_names = {".1.png.part", ".nv-2020.png.part", "1.png",
                                               "nv-2020.png"};
  for (const auto& n : logo_names)
    ASSERT_EQ(0, ::symlink(victim.c_str(), (logos + "/" + n).c_str()));
  qtest::Launch launch;
  launch.prepare = [&](const std::string& out) {
    for (const auto& n : names) ASSERT_EQ(0, ::symlink(victim.c_str(), (out + "/" + n).c_str()));
  };
  std::string ip;
  auto printer = vptest::start_tcp({"--logos", logos}, &ip, launch);
  ASSERT_TRUE(printer);
  {
    Client c(ip);
    ASSERT_TRUE(c.connected());
    // FS q: stored image 1, 8 x 8 dots; GS ( L fn 67: NV graphics "  ", 8 x 1
    // dots; a line and a cut.
    const Bytes stored = {0x1C, 'q', 1, 1, 0, 1, 0, 0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
    const Bytes nv = {0x1D, '(', 'L', 12, 0, 48, 67, 48, 32, 32, 1, 8, 0, 1, 0, 49, 0xAA};
    ASSERT_TRUE(c.send(stored + nv + text_bytes("after the links\n") + Bytes{0x1D, 0x56, 0x00}));
  }
  vptest::JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  EXPECT_NE(std::string::npos, job.line.find("0001.png")) << job.line;
  EXPECT_EQ("precious\n", vptest::read_file(victim)) << "a planted link was written through";
  EXPECT_TRUE(is_regular_file(printer->out_dir() + "/0001.txt"));
  EXPECT_TRUE(is_regular_file(printer->out_dir() + "/0001.png"));
  EXPECT_NE(std::string::npos, vptest::read_file(job.txt).find("TEXT \"after the links\""));
  EXPECT_TRUE(is_regular_file(logos + "/1.png"));
  EXPECT_TRUE(is_regular_file(logos + "/nv-2020.png"));
  // Nothing of the writers' own is left in either directory.
  for (const std::string& d : {printer->out_dir(), logos}) {
    for (const auto& e : std::filesystem::directory_iterator(d)) {
      EXPECT_EQ(std::string::npos, e.path().filename().string().find("quillmar")) << e.path();
    }
  }
  printer.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
