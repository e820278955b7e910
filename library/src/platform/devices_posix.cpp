// The printer nodes and serial ports of a Linux system: the names under /dev,
// the USB identity from sysfs, and a moment's open to tell whether each can
// be used, with what to do when it cannot.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "posix_shared.h"

namespace quillmar::platform {

namespace {

// Natural order: runs of digits compare as numbers, so ttyUSB2 comes before
// ttyUSB10.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) &&
        std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ie = i, je = j;
      while (ie < a.size() && std::isdigit(static_cast<unsigned char>(a[ie]))) ++ie;
      while (je < b.size() && std::isdigit(static_cast<unsigned char>(b[je]))) ++je;
      // Without leading zeros, the longer run is the larger number.
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js;
      const int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  return a.size() - i < b.size() - j;
}

// The names in `dir` that start with `prefix` followed by a digit, in
// natural order.
std::vector<std::string> names(const std::string& dir, const char* prefix) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  const size_t n = std::strlen(prefix);
  while (const dirent* e = ::readdir(d)) {
    if (std::strncmp(e->d_name, prefix, n) == 0 &&
        std::isdigit(static_cast<unsigned char>(e->d_name[n]))) {
      out.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(), natural_less);
  return out;
}

// The first line of a small sysfs file (at most `most` bytes of it), without
// its line end; "" when none.
std::string read_attribute(const std::string& path, size_t most = 255) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "";
  std::string buf(most, '\0');
  const ssize_t n = ::read(fd, buf.data(), most);
  ::close(fd);
  if (n <= 0) return "";
  std::string s(buf.data(), static_cast<size_t>(n));
  const size_t end = s.find_first_of("\r\n");
  if (end != std::string::npos) s.resize(end);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool parse_hex16(const std::string& s, uint16_t* out) {
  if (s.empty() || s.size() > 4) return false;
  unsigned v = 0;
  for (char c : s) {
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                  : (std::tolower(static_cast<unsigned char>(c)) >= 'a' &&
                     std::tolower(static_cast<unsigned char>(c)) <= 'f')
                      ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                      : -1;
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  *out = static_cast<uint16_t>(v);
  return true;
}

// The USB device behind a class device (sysfs's CLASS/NAME/device: the
// interface of a printer node or an ACM port, or a USB serial adapter's port
// below its interface): the nearest directory above it with an idVendor.
// A printer node's interface also holds the IEEE 1284 device ID the kernel's
// printer driver (usblp) read from the printer when it was plugged in.
void read_usb_identity(const std::string& class_device, Device* d) {
  char resolved[PATH_MAX];
  if (::realpath((class_device + "/device").c_str(), resolved) == nullptr) return;
  std::string dir = resolved;
  if (d->kind == Device::Kind::kNode) d->device_id = read_attribute(dir + "/ieee1284_id", 1023);
  for (int up = 0; up < 4 && dir.size() > 1; ++up) {
    uint16_t vendor = 0, product = 0;
    if (parse_hex16(read_attribute(dir + "/idVendor"), &vendor) &&
        parse_hex16(read_attribute(dir + "/idProduct"), &product)) {
      d->usb = true;
      d->vendor_id = vendor;
      d->product_id = product;
      d->usb_serial = read_attribute(dir + "/serial");
      d->manufacturer = read_attribute(dir + "/manufacturer");
      d->product = read_attribute(dir + "/product");
      return;
    }
    dir.resize(dir.rfind('/') == 0 ? 1 : dir.rfind('/'));
  }
}

// A /dev/ttyS node is a port only when a UART is behind it: sysfs's type
// (the serial driver's port type, 0 for none), or where sysfs does not
// tell, TIOCGSERIAL on the node.
bool serial_port_present(const std::string& root, const std::string& name) {
  const std::string type = read_attribute(root + "/sys/class/tty/" + name + "/type");
  if (!type.empty()) return type != "0";
  const int fd =
      ::open((root + "/dev/" + name).c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct ss{};
  const bool present = ::ioctl(fd, TIOCGSERIAL, &ss) == 0 && ss.type != PORT_UNKNOWN;
  ::close(fd);
  return present;
}

bool in_groups(gid_t gid) {
  if (::getegid() == gid) return true;
  gid_t groups[NGROUPS_MAX];
  const int n = ::getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i) {
    if (groups[i] == gid) return true;
  }
  return false;
}

std::string group_name(gid_t gid) {
  group g{};
  group* found = nullptr;
  char buf[4096];
  if (::getgrgid_r(gid, &g, buf, sizeof buf, &found) == 0 && found != nullptr) return g.gr_name;
  return std::to_string(gid);
}

bool is_printer_node(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string base = path.substr(slash + 1);
  return base.rfind("lp", 0) == 0;
}

// What to do about a node that `error` kept from opening.
std::string advice_for(const std::string& path, int error) {
  switch (error) {
    case EACCES:
    case EPERM: {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) return "";
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      if (st.st_gid == 0) {
        if (is_printer_node(path)) {
          return "it belongs to root alone (mode " + std::string(mode) +
                 "): the package's udev rule (60-quillmar.rules) gives printer nodes to group "
                 "lp once udev has applied it (sudo udevadm control --reload && sudo udevadm "
                 "trigger, or plug the printer in again); then add yourself to group lp "
                 "(sudo usermod -aG lp $USER, then log in again)";
        }
        return "it belongs to root alone (mode " + std::string(mode) +
               "): ask the administrator to give it to a group of yours";
      }
      const std::string group = group_name(st.st_gid);
      if (in_groups(st.st_gid)) {
        return "it belongs to group " + group + ", which is yours, but its mode (" + mode +
               ") lets that group neither read nor write it";
      }
      return "it belongs to group " + group + ": add yourself to it (sudo usermod -aG " + group +
             " $USER, then log in again)";
    }
    case ENOENT:
      return "no such node: the device is not plugged in, or is named otherwise now "
             "(quillmar devices lists those present)";
    case ENXIO:
    case ENODEV:
      return "no device behind the node: it is unplugged or switched off "
             "(quillmar devices lists those present)";
    case EBUSY:
      return "another program has it open (a print server such as CUPS, or another program "
             "printing): close that program or take the printer out of it";
    default: return "";
  }
}

// Opens the node for a moment as the library would (read and write,
// non-blocking, no controlling terminal) and takes its lock, then lets go.
void check_open(Device* d) {
  d->checked = true;
  int fd = ::open(d->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  bool write_only = false;
  if (fd < 0 && errno == EACCES) {
    // A node that may be written but not read, which the library takes.
    fd = ::open(d->path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    write_only = fd >= 0;
    if (fd < 0) errno = EACCES;
  }
  if (fd < 0) {
    const int err = errno;
    char buf[128];
    d->why = error_words(err, buf, sizeof buf);
    const std::string advice = advice_for(d->path, err);
    if (!advice.empty()) d->why += ": " + advice;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    d->why = "a FIFO, which the library refuses";
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    d->why = errno == EWOULDBLOCK
                 ? "held by another process (a program of this library has it open)"
                 : "it cannot be locked for this process alone";
  } else {
    d->can_open = true;
    if (write_only) d->why = "it opens for writing only: the printer's status cannot be asked";
  }
  ::close(fd);
}

void add_nodes(const std::string& root, const std::string& dir, const char* prefix,
               Device::Kind kind, const char* sys_class, std::vector<Device>* out) {
  for (const std::string& name : names(root + dir, prefix)) {
    const std::string path = root + dir + "/" + name;
    if (kind == Device::Kind::kSerial && std::strcmp(prefix, "ttyS") == 0 &&
        !serial_port_present(root, name)) {
      continue;
    }
    Device d;
    d.kind = kind;
    d.path = path;
    if (sys_class != nullptr) read_usb_identity(root + "/sys/class/" + sys_class + "/" + name, &d);
    out->push_back(std::move(d));
  }
}

}  // namespace

std::string device_root() {
  const char* root = trusted_environment("QUILLMAR_DEVICE_ROOT");
  if (root == nullptr || *root == '\0') return "";
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r == "/" ? "" : r;
}

std::vector<Device> list_devices(bool check) {
  const std::string root = device_root();
  std::vector<Device> out;
  add_nodes(root, "/dev/usb", "lp", Device::Kind::kNode, "usbmisc", &out);
  add_nodes(root, "/dev", "lp", Device::Kind::kNode, nullptr, &out);
  add_nodes(root, "/dev", "ttyUSB", Device::Kind::kSerial, "tty", &out);
  add_nodes(root, "/dev", "ttyACM", Device::Kind::kSerial, "tty", &out);
  add_nodes(root, "/dev", "ttyS", Device::Kind::kSerial, nullptr, &out);
  if (check) {
    for (Device& d : out) check_open(&d);
  }
  return out;
}

std::string device_advice(const char* path) {
  if (path == nullptr) return "";
  const std::string p = path;
  const std::string dev = device_root() + "/dev/";
  if (p.rfind(dev, 0) != 0) return "";
  int error = static_cast<int>(failure_error());
  if (error == 0 && failure_cause() == Cause::kMissing) error = ENOENT;
  return advice_for(p, error);
}

}  // namespace quillmar::platform
