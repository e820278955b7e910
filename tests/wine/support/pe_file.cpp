/*
 * Loads a whole 64-bit PE image into memory and answers questions about its export and import
 * tables without loading it as a module. The constructor checks the headers and records the table
 * addresses and the sections; ok_ turns true only if all of that succeeds, and the queries return
 * empty results otherwise. Tables are addressed by RVA, so each read goes through at(), which maps
 * the address to a file offset through the section list and checks it against the file size.
 */
#include "pe_file.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace qtest {

PeFile::PeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that cannot be opened leaves bytes_ empty and stops here, with ok_ still false.
  if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, bytes_.data(), sizeof dos);
  const size_t nt_at = static_cast<size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || nt_at + sizeof(IMAGE_NT_HEADERS64) > bytes_.size())
    return;
  IMAGE_NT_HEADERS64 nt;
  // Headers are copied out with memcpy because their offsets in the buffer need not be aligned for
  // the struct.
  std::memcpy(&nt, bytes_.data() + nt_at, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
    return;
  const auto& dirs = nt.OptionalHeader.DataDirectory;
  export_rva_ = dirs[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
  export_size_ = dirs[IMAGE_DIRECTORY_ENTRY_EXPORT].Size;
  import_rva_ = dirs[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // The section table follows the optional header, whose length is taken from the file header, not
  // from the struct's size.
  size_t at_section =
      nt_at + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (unsigned i = 0; i < nt.FileHeader.NumberOfSections;
       ++i, at_section += sizeof(IMAGE_SECTION_HEADER)) {
    if (at_section + sizeof(IMAGE_SECTION_HEADER) > bytes_.size()) return;
    IMAGE_SECTION_HEADER s;
    std::memcpy(&s, bytes_.data() + at_section, sizeof s);
    sections_.push_back({s.VirtualAddress, s.SizeOfRawData, s.PointerToRawData, s.Characteristics});
  }
  ok_ = true;
}

const PeFile::Section* PeFile::section_of(uint32_t rva) const {
  for (const Section& s : sections_) {
    // Size is the raw data size, so an address in a section's zero-filled tail, which has no bytes
    // in the file, matches nothing.
    if (rva >= s.address && rva < s.address + s.size) return &s;
  }
  return nullptr;
}

const uint8_t* PeFile::at(uint32_t rva, size_t n) const {
  const Section* s = section_of(rva);
  if (s == nullptr) return nullptr;
  // With a section at 0x1000 stored at file offset 0x400, RVA 0x1010 becomes 0x410.
  const size_t offset = size_t{s->file_offset} + (rva - s->address);
  return offset + n <= bytes_.size() ? bytes_.data() + offset : nullptr;
}

std::string PeFile::text_at(uint32_t rva) const {
  std::string out;
  for (const uint8_t* p = at(rva, 1); p != nullptr && *p != 0; p = at(++rva, 1))
    out += static_cast<char>(*p);
  return out;
}

// Gives 0 when the four bytes lie outside the file, the same as a stored zero.
uint32_t PeFile::u32(uint32_t rva) const {
  uint32_t v = 0;
  if (const uint8_t* p = at(rva, 4)) std::memcpy(&v, p, 4);
  return v;
}

std::set<std::pair<std::string, char>> PeFile::exports() const {
  std::set<std::pair<std::string, char>> out;
  IMAGE_EXPORT_DIRECTORY dir;
  const uint8_t* p = ok_ && export_rva_ != 0 ? at(export_rva_, sizeof dir) : nullptr;
  if (p == nullptr) return out;
  std::memcpy(&dir, p, sizeof dir);
  for (uint32_t i = 0; i < dir.NumberOfNames; ++i) {
    const std::string name = text_at(u32(dir.AddressOfNames + 4 * i));
    uint16_t ordinal = 0;
    if (const uint8_t* o = at(dir.AddressOfNameOrdinals + 2 * i, 2)) std::memcpy(&ordinal, o, 2);
    // The value from the name ordinal table indexes the function table directly, without the
    // directory's base.
    const uint32_t target = u32(dir.AddressOfFunctions + 4u * ordinal);
    char kind = 'D';
    // An address inside the export directory itself is a forwarder: it points to a string naming
    // another DLL's function, not to code.
    if (target >= export_rva_ && target < export_rva_ + export_size_) {
      kind = 'F';
    } else if (const Section* s = section_of(target);
               s && (s->characteristics & IMAGE_SCN_CNT_CODE)) {
      kind = 'T';
    }
    out.insert({name, kind});
  }
  return out;
}

std::map<std::string, uint32_t> PeFile::ordinals() const {
  std::map<std::string, uint32_t> out;
  IMAGE_EXPORT_DIRECTORY dir;
  const uint8_t* p = ok_ && export_rva_ != 0 ? at(export_rva_, sizeof dir) : nullptr;
  if (p == nullptr) return out;
  std::memcpy(&dir, p, sizeof dir);
  for (uint32_t i = 0; i < dir.NumberOfNames; ++i) {
    uint16_t index = 0;
    if (const uint8_t* o = at(dir.AddressOfNameOrdinals + 2 * i, 2)) std::memcpy(&index, o, 2);
    // With Base 1, index 4 gives ordinal 5.
    out[text_at(u32(dir.AddressOfNames + 4 * i))] = dir.Base + index;
  }
  return out;
}

std::set<std::string> PeFile::imported_dlls() const {
  std::set<std::string> out;
  if (!ok_ || import_rva_ == 0) return out;
  for (uint32_t rva = import_rva_;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR d;
    const uint8_t* p = at(rva, sizeof d);
    if (p == nullptr) break;
    std::memcpy(&d, p, sizeof d);
    // A descriptor without a name ends the table.
    if (d.Name == 0) break;
    out.insert(text_at(d.Name));
  }
  return out;
}

}  // namespace qtest
