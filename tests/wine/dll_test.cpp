// Quillmar.dll as a Windows program finds it: what it needs to load, its
// version resource, and its functions found by name at run time.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "export_names.h"
#include "fixtures.h"
#include "pe_file.h"

namespace qtest {
namespace {

const char* const kVersion = kEarlierBuild ? "1.0.0.0" : "1.2.0.0";

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What this build's DLL exports: quillmar.h's functions, and in the current
// build those of quillmar_printer.h as well.
std::set<std::string> expected_exports() {
  std::set<std::string> names = kExports;
  names.insert(kPrinterExports.begin(), kPrinterExports.end());
  return names;
}

std::string beside_dll(const char* name) {
  const std::string dll = QUILLMAR_LIBRARY_FILE;
  return dll.substr(0, dll.rfind('/') + 1) + name;
}

// A module-definition file's exports: name -> ordinal; empty when the file
// is missing or names another DLL.
std::map<std::string, uint32_t> definition_exports(const std::string& path) {
  const std::string text = file_text(path);
  std::map<std::string, uint32_t> out;
  if (text.rfind("LIBRARY \"Quillmar.dll\"\nEXPORTS\n", 0) != 0) return out;
  const std::regex line(R"(\n    (\w+) @(\d+))");
  for (std::sregex_iterator m(text.begin(), text.end(), line), end; m != end; ++m)
    out[(*m)[1]] = static_cast<uint32_t>(std::stoul((*m)[2]));
  return out;
}

// Exactly this build's functions, by their plain (undecorated) names, each
// pointing into code: read from the file's PE export table. The earlier
// build exports none of quillmar_printer.h.
TEST(WindowsDll, ExportsExactlyTheFunctionsOfThisBuild) {
  const PeFile dll(QUILLMAR_LIBRARY_FILE);
  ASSERT_TRUE(dll.ok()) << QUILLMAR_LIBRARY_FILE;
  std::set<std::string> names;
  size_t plain = 0;
  for (const auto& [name, kind] : dll.exports()) {
    EXPECT_EQ('T', kind) << name << " is exported but is no function";
    names.insert(name);
    plain += name.rfind("qm_", 0) == 0 ? 0 : 1;
  }
  EXPECT_EQ(expected_exports(), names);
  EXPECT_EQ(kEarlierBuild ? 21u : 28u, plain);
}

// quillmar.h's functions keep the ordinals 1 to 28 (21), in the order of
// their names, however many printer functions follow them.
TEST(WindowsDll, TheFunctionsOfQuillmarHKeepTheirOrdinals) {
  const PeFile dll(QUILLMAR_LIBRARY_FILE);
  ASSERT_TRUE(dll.ok()) << QUILLMAR_LIBRARY_FILE;
  const std::map<std::string, uint32_t> ordinals = dll.ordinals();
  uint32_t expected = 0;
  for (const std::string& name : kExports) {  // a std::set: in byte order
    ASSERT_EQ(1u, ordinals.count(name)) << name;
    EXPECT_EQ(++expected, ordinals.at(name)) << name;
  }
  for (const auto& [name, ordinal] : ordinals) {
    if (name.rfind("qm_", 0) == 0) {
      EXPECT_GT(ordinal, kExports.size()) << name;
    }
  }
}

// One module-definition file per header beside the DLL, each naming the DLL
// and its functions with their ordinals in the DLL: Quillmar.def for
// quillmar.h, Quillmar_printer.def for quillmar_printer.h (none in the
// earlier build).
TEST(WindowsDll, DefinitionFilesListEachHeadersFunctions) {
  const PeFile dll(QUILLMAR_LIBRARY_FILE);
  ASSERT_TRUE(dll.ok()) << QUILLMAR_LIBRARY_FILE;
  const std::map<std::string, uint32_t> ordinals = dll.ordinals();
  std::map<std::string, uint32_t> plain, printer;
  for (const auto& [name, ordinal] : ordinals)
    (name.rfind("qm_", 0) == 0 ? printer : plain)[name] = ordinal;

  EXPECT_EQ(plain, definition_exports(beside_dll("Quillmar.def")));
  const std::string printer_def = beside_dll("Quillmar_printer.def");
  if (kEarlierBuild) {
    EXPECT_FALSE(std::ifstream(printer_def).good()) << printer_def << " in the earlier build";
  } else {
    EXPECT_FALSE(printer.empty());
    EXPECT_EQ(printer, definition_exports(printer_def));
  }
}

// No GCC runtime, C++ library or winpthread DLL to ship beside it: a program
// that has only Quillmar.dll and Windows itself can load it.
TEST(WindowsDll, ImportsOnlyTheSystemsDlls) {
  const PeFile dll(QUILLMAR_LIBRARY_FILE);
  ASSERT_TRUE(dll.ok()) << QUILLMAR_LIBRARY_FILE;
  std::set<std::string> imports;
  for (const std::string& name : dll.imported_dlls()) imports.insert(upper(name));
  EXPECT_EQ((std::set<std::string>{"KERNEL32.DLL", "MSVCRT.DLL", "WS2_32.DLL"}), imports);
}

std::string version_string(const std::string& block, const char* name) {
  char* value = nullptr;
  UINT size = 0;
  const std::string path = "\\StringFileInfo\\040904E4\\" + std::string(name);
  if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &size))
    return "";
  return std::string(value);
}

TEST(WindowsDll, VersionResourceNamesThisBuild) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(QUILLMAR_LIBRARY_FILE, &ignored);
  ASSERT_GT(size, 0u) << "no version resource";
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(QUILLMAR_LIBRARY_FILE, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  const DWORD ms = kEarlierBuild ? 0x00010000 : 0x00010002;  // 1.0 or 1.2, then .0.0
  EXPECT_EQ(ms, fixed->dwFileVersionMS);
  EXPECT_EQ(0u, fixed->dwFileVersionLS);
  EXPECT_EQ(ms, fixed->dwProductVersionMS);
  EXPECT_EQ(0u, fixed->dwProductVersionLS);
  EXPECT_EQ(kVersion, version_string(block, "FileVersion"));
  EXPECT_EQ(kVersion, version_string(block, "ProductVersion"));
  EXPECT_EQ("Quillmar.dll", version_string(block, "OriginalFilename"));
}

// A program that loads the DLL by name and looks its functions up by their
// plain names, with the C calling convention of the header.
TEST(WindowsDll, LoadedByNameItsFunctionsAnswer) {
  HMODULE dll = LoadLibraryA("Quillmar.dll");
  ASSERT_NE(nullptr, dll);
  using Closer = int (*)();
  using Length = int (*)(const char*);
  auto fecha =
      reinterpret_cast<Closer>(reinterpret_cast<void*>(GetProcAddress(dll, "FechaSocket")));
  auto strlen1 = reinterpret_cast<Length>(reinterpret_cast<void*>(GetProcAddress(dll, "strlen1")));
  ASSERT_NE(nullptr, fecha);
  ASSERT_NE(nullptr, strlen1);
  EXPECT_EQ(kEarlierBuild ? 6 : 0, fecha());  // nothing open
  EXPECT_EQ(5, strlen1("Caixa"));
  EXPECT_EQ(nullptr, GetProcAddress(dll, "_AbreSocket@8")) << "decorated names are exported";
  if (!kEarlierBuild) {
    using Version = const char* (*)();
    auto le_versao =
        reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(dll, "Le_VersaoDLL")));
    ASSERT_NE(nullptr, le_versao);
    EXPECT_STREQ(kVersion, le_versao());
  }
  FreeLibrary(dll);
}

// The printer object's functions, looked up by their plain names in the
// current build, answer through pointers of the header's types; the earlier
// build has none of them.
TEST(WindowsDll, LoadedByNameThePrinterFunctionsAnswer) {
  HMODULE dll = LoadLibraryA("Quillmar.dll");
  ASSERT_NE(nullptr, dll);
  void* open = reinterpret_cast<void*>(GetProcAddress(dll, "qm_open"));
  void* error = reinterpret_cast<void*>(GetProcAddress(dll, "qm_error"));
  void* close = reinterpret_cast<void*>(GetProcAddress(dll, "qm_close"));
  if (kEarlierBuild) {
    EXPECT_EQ(nullptr, open);
    EXPECT_EQ(nullptr, error);
  } else {
    using Open = int (*)(void**, const char*, const char*);
    using Error = const char* (*)(const void*);
    using Close = void (*)(void*);
    ASSERT_NE(nullptr, open);
    ASSERT_NE(nullptr, error);
    ASSERT_NE(nullptr, close);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_GT(0, reinterpret_cast<Open>(open)(&p, "nowhere:at-all", nullptr));
    EXPECT_EQ(nullptr, p);
    const char* why = reinterpret_cast<Error>(error)(nullptr);
    ASSERT_NE(nullptr, why);
    EXPECT_NE(std::string::npos, std::string(why).find("nowhere")) << why;
    ASSERT_EQ(0, reinterpret_cast<Open>(open)(&p, "memory:", nullptr));
    reinterpret_cast<Close>(close)(p);
  }
  FreeLibrary(dll);
}

// A port name that is no serial line is used as it is: NUL takes every
// frame, and a status query there finds its end of file at once.
TEST(WindowsPort, NulTakesEveryFrameAndAnswersNoReplyAtOnce) {
  ASSERT_EQ(1, AbrePortaSerial("NUL", 0));
  EXPECT_EQ(kSentSerial, ImprimeTexto("to nowhere", 0, 0, 0, 0));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(1, Le_Status());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  EXPECT_EQ(1, FechaPortaSerial());
}

#ifdef QUILLMAR_RECEIPT_PROGRAM
// examples/receipt.c as a Windows program, linked against the import library:
// it starts, finds Quillmar.dll, prints its receipt and cuts.
TEST(WindowsProgram, ReceiptExamplePrintsOverTcp) {
  TcpPrinter printer;
  printer.answer(hex("10 04 01"), hex("16"));
  std::string command =
      std::string("\"") + QUILLMAR_RECEIPT_PROGRAM + "\" tcp " + printer.address();
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &start, &process))
      << command;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 20000));
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(0u, status);
  const std::string received = [&] {
    const Bytes b = printer.take();
    return std::string(b.begin(), b.end());
  }();
  EXPECT_NE(std::string::npos, received.find("QUILLMAR COFFEE"));
  ASSERT_GE(received.size(), 3u);
  EXPECT_EQ(std::string("\x1D\x56\x00", 3), received.substr(received.size() - 3)) << "no cut";
}
#endif

}  // namespace
}  // namespace qtest
