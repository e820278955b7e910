// The serial ports of a Windows system: the COM names QueryDosDeviceW knows
// (every port a serial driver makes has one), and a moment's open to tell
// whether each can be used. Kernel32 alone: the DLL imports nothing more. Printer nodes and
// USB identities are not looked for here.
#include <wchar.h>

#include <algorithm>
#include <cstdio>

#include "shared_win32.h"

namespace quillmar::platform {

namespace {

// COMn's number, or 0 for a name that is no COM port.
unsigned com_number(const wchar_t* name) {
  if (wcsncmp(name, L"COM", 3) != 0 || name[3] == L'\0') return 0;
  unsigned n = 0;
  for (const wchar_t* c = name + 3; *c != L'\0'; ++c) {
    if (*c < L'0' || *c > L'9' || n > 100000) return 0;
    n = n * 10 + static_cast<unsigned>(*c - L'0');
  }
  return n;
}

// Every DOS device name, NUL-separated; empty when the system gives none.
std::vector<wchar_t> dos_device_names() {
  std::vector<wchar_t> buf(16384);
  for (int attempt = 0; attempt < 6; ++attempt) {
    const DWORD n = ::QueryDosDeviceW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n != 0) {
      buf.resize(n);
      return buf;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    buf.resize(buf.size() * 4);
  }
  return {};
}

void check_open(Device* d) {
  d->checked = true;
  const std::string path = serial_device_path(d->path);
  const HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    d->can_open = true;
    return;
  }
  const DWORD err = ::GetLastError();
  switch (err) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: d->why = "another program has it open: close that program"; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      d->why = "no such port: the device is unplugged, or is named otherwise now";
      break;
    default: {
      char buf[128];
      d->why = error_words(static_cast<long>(err), buf, sizeof buf);
    }
  }
}

}  // namespace

std::string device_root() { return ""; }

std::vector<Device> list_devices(bool check) {
  std::vector<std::pair<unsigned, std::string>> ports;
  const std::vector<wchar_t> all = dos_device_names();
  for (size_t i = 0; i < all.size() && all[i] != L'\0';) {
    const wchar_t* name = all.data() + i;
    const size_t len = wcslen(name);
    if (const unsigned n = com_number(name); n != 0)
      ports.emplace_back(n, "COM" + std::to_string(n));
    i += len + 1;
  }
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  std::vector<Device> out;
  for (const auto& p : ports) {
    Device d;
    d.kind = Device::Kind::kSerial;
    d.path = p.second;
    if (check) check_open(&d);
    out.push_back(std::move(d));
  }
  return out;
}

bool browse_network(int, std::vector<NetworkPrinter>*) {
  return refused("DNS-SD browsing is not built for Windows", Cause::kOther);
}

std::string device_advice(const char* path) {
  if (path == nullptr) return "";
  // Serial ports only (COMn, \\.\COMn): a capture file's failures need no advice.
  std::string name = path;
  if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
  std::wstring wide(name.begin(), name.end());
  if (com_number(wide.c_str()) == 0) return "";
  const long err = failure_error();
  if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
    return "another program has it open: close that program";
  }
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
    return "no such port: the device is unplugged, or is named otherwise now";
  }
  return "";
}

}  // namespace quillmar::platform
