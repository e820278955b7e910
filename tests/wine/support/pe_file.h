// A Windows DLL read from its file: the PE export and import tables.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qtest {

class PeFile {
 public:
  explicit PeFile(const std::string& path);
  bool ok() const { return ok_; }
  // name -> 'T' when the export points into a code section, 'F' for a
  // forwarder, 'D' otherwise.
  std::set<std::pair<std::string, char>> exports() const;
  // name -> ordinal (the export directory's base included), for every named
  // export.
  std::map<std::string, uint32_t> ordinals() const;
  // The names of the DLLs it imports from, as the file spells them.
  std::set<std::string> imported_dlls() const;

 private:
  struct Section {
    uint32_t address, size, file_offset, characteristics;
  };
  const Section* section_of(uint32_t rva) const;
  const uint8_t* at(uint32_t rva, size_t n) const;  // null when outside the file
  std::string text_at(uint32_t rva) const;
  uint32_t u32(uint32_t rva) const;

  bool ok_ = false;
  std::vector<uint8_t> bytes_;
  std::vector<Section> sections_;
  uint32_t export_rva_ = 0, export_size_ = 0, import_rva_ = 0;
};

}  // namespace qtest
