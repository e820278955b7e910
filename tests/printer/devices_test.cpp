// qm_list_devices and the usb: target over a tree of /dev and /sys in the
// real shape (QUILLMAR_DEVICE_ROOT), with a pseudo-terminal behind a serial
// port's name for the open check; where the virtual printer can mount its
// device node, that node as a USB printer of the tree.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_printer.h"
#include "quillmar_printer.h"
#if QUILLMAR_DEVICES_VP
#include "virtual_printer.h"
#endif

namespace {

namespace fs = std::filesystem;

// The USB device directory of one printer or adapter, as sysfs has it.
struct Usb {
  std::string port;  // "1-1": the device's name on the bus
  const char* vendor;
  const char* product;
  const char* serial;  // nullptr: none
  const char* manufacturer;
  const char* name;
};

// A private directory holding dev/ and sys/, named by QUILLMAR_DEVICE_ROOT
// for the life of the object.
class DeviceTree {
 public:
  DeviceTree() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qm-devices-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) root_ = tmpl;
    fs::create_directories(root_ + "/dev/usb");
    fs::create_directories(root_ + "/sys/class/usbmisc");
    fs::create_directories(root_ + "/sys/class/tty");
    // Others may look in (a test drops to another user).
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    ::setenv("QUILLMAR_DEVICE_ROOT", root_.c_str(), 1);
  }
  ~DeviceTree() {
    ::unsetenv("QUILLMAR_DEVICE_ROOT");
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  DeviceTree(const DeviceTree&) = delete;
  DeviceTree& operator=(const DeviceTree&) = delete;

  const std::string& root() const { return root_; }
  std::string dev(const std::string& name) const { return root_ + "/dev/" + name; }

  // A regular file as the node (opens, takes writes).
  void file(const std::string& name) { std::ofstream(dev(name)).flush(); }
  // A symbolic link as the node, to a real device (a pty).
  void link(const std::string& name, const std::string& to) { fs::create_symlink(to, dev(name)); }

  // sysfs for a USB printer node usb/NAME: class usbmisc's link to the
  // interface's class device, whose `device` is the interface below the
  // USB device directory.
  // `device_id`: the IEEE 1284 device ID usblp read (sysfs's ieee1284_id
  // of the interface), none when NULL.
  void usb_printer(const std::string& name, const Usb& u, const char* device_id = nullptr) {
    const std::string iface = usb_device(u) + "/" + u.port + ":1.0";
    const std::string cls = iface + "/usbmisc/" + name;
    fs::create_directories(iface);
    if (device_id != nullptr) std::ofstream(iface + "/ieee1284_id") << device_id << "\n";
    fs::create_directories(cls);
    fs::create_symlink("../../../" + u.port + ":1.0", cls + "/device");
    fs::create_symlink(fs::relative(cls, root_ + "/sys/class/usbmisc"),
                       root_ + "/sys/class/usbmisc/" + name);
  }
  // sysfs for a USB serial adapter's ttyUSBn (its port below the interface)
  // or an ACM device's ttyACMn (the interface itself).
  void usb_tty(const std::string& name, const Usb& u, bool adapter) {
    const std::string iface = usb_device(u) + "/" + u.port + ":1.0";
    const std::string port = adapter ? iface + "/" + name : iface;
    const std::string cls = port + "/tty/" + name;
    fs::create_directories(cls);
    fs::create_symlink(adapter ? "../../../" + name : "../../../" + u.port + ":1.0",
                       cls + "/device");
    fs::create_symlink(fs::relative(cls, root_ + "/sys/class/tty"),
                       root_ + "/sys/class/tty/" + name);
  }
  // sysfs's serial port type of ttySn (0: no UART).
  void uart(const std::string& name, const char* type) {
    fs::create_directories(root_ + "/sys/class/tty/" + name);
    std::ofstream(root_ + "/sys/class/tty/" + name + "/type") << type << "\n";
  }

 private:
  std::string usb_device(const Usb& u) {
    const std::string d = root_ + "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + u.port;
    fs::create_directories(d);
    std::ofstream(d + "/idVendor") << u.vendor << "\n";
    std::ofstream(d + "/idProduct") << u.product << "\n";
    if (u.serial != nullptr) std::ofstream(d + "/serial") << u.serial << "\n";
    std::ofstream(d + "/manufacturer") << u.manufacturer << "\n";
    std::ofstream(d + "/product") << u.name << "\n";
    return d;
  }
  std::string root_;
};

std::vector<qm_device> List(const char* options = nullptr) {
  const int n = qm_list_devices(nullptr, 0, options);
  EXPECT_GE(n, 0) << qm_error(nullptr);
  std::vector<qm_device> out(static_cast<size_t>(std::max(n, 0)));
  EXPECT_EQ(n, qm_list_devices(out.data(), n, options));
  return out;
}

std::vector<std::string> Targets(const std::vector<qm_device>& list) {
  std::vector<std::string> out;
  for (const qm_device& d : list) out.emplace_back(d.target);
  return out;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const Usb kEpson{"1-1", "04b8", "0202", "A1B2", "EPSON", "TM-T20"};

// Nodes first, then serial ports; each kind in natural order; a ttyS only
// with a UART behind it; the USB identity read through sysfs's links.
TEST(DeviceList, NodesThenSerialPortsInNaturalOrderWithTheirUsbIdentity) {
  DeviceTree tree;
  qtest::PtyPrinter pty;
  for (const char* n : {"usb/lp10", "usb/lp2", "usb/lp0", "lp0", "ttyUSB10", "ttyACM0", "ttyS0",
                        "ttyS1", "ttyS2", "ttyprintk", "usb/hiddev0"}) {
    tree.file(n);
  }
  tree.link("ttyUSB2", pty.path());
  tree.usb_printer("lp0", kEpson);
  tree.usb_tty("ttyUSB2", {"1-2", "0403", "6001", nullptr, "FTDI", "FT232R USB UART"}, true);
  tree.usb_tty("ttyACM0", {"1-3", "0519", "2013", "S9", "Star", "TSP100"}, false);
  tree.uart("ttyS0", "4");
  tree.uart("ttyS1", "0");  // ttyS2: no sysfs entry, and no serial driver behind the file

  const std::vector<qm_device> list = List();
  const std::string r = tree.root();
  EXPECT_EQ(Targets(list), (std::vector<std::string>{
                               "file:" + r + "/dev/usb/lp0", "file:" + r + "/dev/usb/lp2",
                               "file:" + r + "/dev/usb/lp10", "file:" + r + "/dev/lp0",
                               "serial:" + r + "/dev/ttyUSB2", "serial:" + r + "/dev/ttyUSB10",
                               "serial:" + r + "/dev/ttyACM0", "serial:" + r + "/dev/ttyS0"}));
  ASSERT_EQ(8u, list.size());
  const qm_device& epson = list[0];
  EXPECT_STREQ("node", epson.kind);
  EXPECT_EQ(r + "/dev/usb/lp0", std::string(epson.path));
  EXPECT_EQ(0x04b8, epson.vendor_id);
  EXPECT_EQ(0x0202, epson.product_id);
  EXPECT_STREQ("A1B2", epson.serial);
  EXPECT_STREQ("EPSON", epson.manufacturer);
  EXPECT_STREQ("TM-T20", epson.product);
  EXPECT_STREQ("usb:04b8:0202:A1B2", epson.usb_target);
  EXPECT_EQ("USB printer EPSON TM-T20 (04b8:0202, serial A1B2) on " + r + "/dev/usb/lp0",
            std::string(epson.description));
  EXPECT_EQ(1, epson.can_open) << epson.reason;

  const qm_device& plain = list[1];
  EXPECT_STREQ("", plain.usb_target);
  EXPECT_EQ(0, plain.vendor_id);
  EXPECT_EQ("Printer node " + r + "/dev/usb/lp2", std::string(plain.description));

  const qm_device& adapter = list[4];
  EXPECT_STREQ("serial", adapter.kind);
  EXPECT_STREQ("usb:0403:6001", adapter.usb_target);  // no serial number
  EXPECT_EQ("Serial port " + r + "/dev/ttyUSB2 (USB FTDI FT232R USB UART (0403:6001))",
            std::string(adapter.description));
  EXPECT_EQ(1, adapter.can_open) << adapter.reason;  // the pty behind the name
  EXPECT_STREQ("usb:0519:2013:S9", list[6].usb_target);
}

TEST(DeviceList, CountsPastCapAndTakesItsOptions) {
  DeviceTree tree;
  for (const char* n : {"usb/lp0", "usb/lp1", "ttyUSB0"}) tree.file(n);
  EXPECT_EQ(3, qm_list_devices(nullptr, 0, nullptr));
  qm_device one[2]{};
  std::strcpy(one[1].target, "untouched");
  EXPECT_EQ(3, qm_list_devices(one, 1, ""));
  EXPECT_EQ("file:" + tree.dev("usb/lp0"), std::string(one[0].target));
  EXPECT_STREQ("untouched", one[1].target);

  EXPECT_EQ((std::vector<std::string>{"serial:" + tree.dev("ttyUSB0")}),
            Targets(List("kind=serial")));
  const std::vector<qm_device> unchecked = List("kind=node, check=0");
  ASSERT_EQ(2u, unchecked.size());
  EXPECT_EQ(-1, unchecked[0].can_open);

  const struct {
    const char* options;
    const char* words;
  } kBad[] = {
      {"kind=usb", "option kind=usb: give one of all, node, serial"},
      {"check=2", "option check=2: give 1 or 0"},
      {"usb=1", "unknown option \"usb\" (known: kind, check, network)"},
      {"network=30001", "option network=30001: give the browse time in ms, 0 to 30000"},
      {"network=", "option network=: give the browse time in ms, 0 to 30000"},
      {"check=0,check=1", "option check given twice"},
  };
  for (const auto& c : kBad) {
    EXPECT_EQ(QM_EINVAL, qm_list_devices(one, 2, c.options)) << c.options;
    EXPECT_STREQ(c.words, qm_error(nullptr));
  }
  EXPECT_EQ(QM_EINVAL, qm_list_devices(nullptr, 2, nullptr));
  EXPECT_EQ(QM_EINVAL, qm_list_devices(one, -1, nullptr));
}

// A usb: target opens the node its identity is on now.
TEST(UsbTarget, OpensTheNodeOfThatIdentity) {
  DeviceTree tree;
  tree.file("usb/lp3");
  tree.usb_printer("lp3", kEpson);
  for (const char* target : {"usb:04b8:0202", "usb:04B8:202", "usb:04b8:0202:A1B2"}) {
    qm_printer* p = nullptr;
    ASSERT_EQ(QM_OK, qm_open(&p, target, nullptr)) << target << ": " << qm_error(nullptr);
    EXPECT_EQ(QM_OK, qm_raw(p, "x", 1));
    qm_close(p);
  }
  EXPECT_EQ("xxx", Slurp(tree.dev("usb/lp3")));
}

TEST(UsbTarget, RefusesWhatMatchesNoneOrSeveral) {
  DeviceTree tree;
  tree.file("usb/lp0");
  tree.file("usb/lp1");
  tree.usb_printer("lp0", kEpson);
  tree.usb_printer("lp1", {"1-4", "04b8", "0202", "C3D4", "EPSON", "TM-T20"});
  const std::string r = tree.root();
  const struct {
    const char* target;
    int code;
    std::string words;
  } kCases[] = {
      {"usb:04b8:0202", QM_EINVAL,
       "usb:04b8:0202: 2 devices match (usb:04b8:0202:A1B2 on " + r +
           "/dev/usb/lp0, usb:04b8:0202:C3D4 on " + r +
           "/dev/usb/lp1); give the serial number of the one meant"},
      {"usb:04b8:0e28", QM_EOPEN,
       "usb:04b8:0e28: no USB device 04b8:0e28 is plugged in (present: usb:04b8:0202:A1B2 on " + r +
           "/dev/usb/lp0, usb:04b8:0202:C3D4 on " + r + "/dev/usb/lp1)"},
      {"usb:04b8:0202:ZZ", QM_EOPEN,
       "usb:04b8:0202:ZZ: no USB device 04b8:0202 with serial ZZ is plugged in (present: "
       "usb:04b8:0202:A1B2 on " +
           r + "/dev/usb/lp0, usb:04b8:0202:C3D4 on " + r + "/dev/usb/lp1)"},
      {"usb:04b8", QM_EINVAL,
       "target usb:04b8: give usb:VENDOR:PRODUCT[:SERIAL] with hexadecimal ids (usb:04b8:0202)"},
      {"usb:4b8g:0202", QM_EINVAL,
       "target usb:4b8g:0202: give usb:VENDOR:PRODUCT[:SERIAL] with hexadecimal ids "
       "(usb:04b8:0202)"},
      {"usb:04b8:0202:", QM_EINVAL,
       "target usb:04b8:0202:: give usb:VENDOR:PRODUCT[:SERIAL] with hexadecimal ids "
       "(usb:04b8:0202)"},
  };
  for (const auto& c : kCases) {
    qm_printer* p = reinterpret_cast<qm_printer*>(1);
    EXPECT_EQ(c.code, qm_open(&p, c.target, nullptr)) << c.target;
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(c.words, qm_error(nullptr));
  }
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, "usb:04b8:0202:C3D4", nullptr)) << qm_error(nullptr);
  EXPECT_EQ(QM_OK, qm_raw(p, "y", 1));
  qm_close(p);
  EXPECT_EQ("y", Slurp(tree.dev("usb/lp1")));
  EXPECT_EQ("", Slurp(tree.dev("usb/lp0")));

  // The same identity twice, with no serial numbers to tell them apart.
  DeviceTree twins;
  twins.file("usb/lp0");
  twins.file("usb/lp1");
  twins.usb_printer("lp0", {"1-1", "0fe6", "811e", nullptr, "Generic", "POS58"});
  twins.usb_printer("lp1", {"1-2", "0fe6", "811e", nullptr, "Generic", "POS58"});
  EXPECT_EQ(QM_EINVAL, qm_open(&p, "usb:0fe6:811e", nullptr));
  EXPECT_NE(std::string::npos,
            std::string(qm_error(nullptr))
                .find("their serial numbers do not tell them apart: give the file: or serial: "
                      "target of the one meant"))
      << qm_error(nullptr);
}

// qm_device_id: the device ID the kernel read, by the node's file: target or
// by its usb: target; none for a node without one; refusals in words.
TEST(DeviceId, IsTheKernelsIeee1284IdOfTheNode) {
  DeviceTree tree;
  for (const char* n : {"usb/lp0", "usb/lp1", "lp0"}) tree.file(n);
  const char* kId = "MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;CLS:PRINTER;";
  tree.usb_printer("lp0", kEpson, kId);
  tree.usb_printer("lp1", {"1-2", "0fe6", "811e", nullptr, "Generic", "POS58"});
  char id[1024];
  for (const std::string& target : {"file:" + tree.dev("usb/lp0"), std::string("usb:04b8:0202"),
                                    std::string("usb:04b8:0202:A1B2")}) {
    std::memset(id, 'x', sizeof id);
    EXPECT_EQ(static_cast<int>(std::strlen(kId)), qm_device_id(target.c_str(), id, sizeof id))
        << target << ": " << qm_error(nullptr);
    EXPECT_STREQ(kId, id) << target;
  }
  // Cut to the room given, as snprintf does; counted with no room at all.
  EXPECT_EQ(static_cast<int>(std::strlen(kId)),
            qm_device_id(("file:" + tree.dev("usb/lp0")).c_str(), id, 5));
  EXPECT_STREQ("MFG:", id);
  EXPECT_EQ(static_cast<int>(std::strlen(kId)), qm_device_id("usb:04b8:0202", nullptr, 0));
  // A USB printer that gave none, a node with no USB device, a capture file.
  for (const std::string& target : {"file:" + tree.dev("usb/lp1"), "file:" + tree.dev("lp0"),
                                    "file:" + tree.root() + "/capture"}) {
    std::strcpy(id, "untouched");
    EXPECT_EQ(0, qm_device_id(target.c_str(), id, sizeof id)) << target;
    EXPECT_STREQ("", id) << target;
  }
  const struct {
    const char* target;
    int code;
    const char* words;  // the start of qm_error(NULL)
  } kBad[] = {
      {nullptr, QM_EINVAL, "qm_device_id: no target (NULL)"},
      {"tcp:192.0.2.1", QM_EINVAL,
       "qm_device_id: target tcp:192.0.2.1: give a printer node's file: target or a usb: target"},
      {"usb:04b8:0e28", QM_EOPEN, "usb:04b8:0e28: no USB device 04b8:0e28 is plugged in"},
      {"usb:04b8", QM_EINVAL, "target usb:04b8: give usb:VENDOR:PRODUCT[:SERIAL]"},
  };
  for (const auto& c : kBad) {
    EXPECT_EQ(c.code, qm_device_id(c.target, id, sizeof id)) << (c.target ? c.target : "NULL");
    EXPECT_EQ(0u, std::string(qm_error(nullptr)).rfind(c.words, 0)) << qm_error(nullptr);
  }
  EXPECT_EQ(QM_EINVAL, qm_device_id("usb:04b8:0202", nullptr, 8));
}

// What the list and qm_open say of a node its user may not open, as one who
// is not in its group: run in a child process as the user nobody.
struct Denied {
  int can_open = -2;
  std::string reason, open_words;
  int open_code = 0;
};

Denied AsNobody(const std::string& target) {
  Denied d;
  int out[2];
  if (::pipe(out) != 0) return d;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    qm_device dev[4]{};
    const int n = qm_list_devices(dev, 4, nullptr);
    qm_printer* p = nullptr;
    const int code = qm_open(&p, target.c_str(), nullptr);
    const std::string text = std::to_string(n == 1 ? dev[0].can_open : -3) + "\n" + dev[0].reason +
                             "\n" + std::to_string(code) + "\n" + qm_error(nullptr) + "\n";
    (void)!::write(out[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[1024];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::istringstream lines(text);
  std::string can;
  std::string code;
  std::getline(lines, can);
  std::getline(lines, d.reason);
  std::getline(lines, code);
  std::getline(lines, d.open_words);
  if (!can.empty()) d.can_open = std::stoi(can);
  if (!code.empty()) d.open_code = std::stoi(code);
  return d;
}

TEST(DeviceAdvice, PermissionDeniedNamesTheGroupAndWhatToDo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a node of group lp and drop to nobody";
  const group* lp = ::getgrnam("lp");
  if (lp == nullptr) GTEST_SKIP() << "this system has no group lp";
  DeviceTree tree;
  const std::string node = tree.dev("usb/lp0");
  tree.file("usb/lp0");
  ASSERT_EQ(0, ::chown(node.c_str(), 0, lp->gr_gid));
  ASSERT_EQ(0, ::chmod(node.c_str(), 0660));
  const std::string advice =
      "it belongs to group lp: add yourself to it (sudo usermod -aG lp $USER, then log in again)";
  Denied d = AsNobody("file:" + node);
  EXPECT_EQ(0, d.can_open);
  EXPECT_EQ("Permission denied: " + advice, d.reason);
  EXPECT_EQ(QM_EOPEN, d.open_code);
  EXPECT_EQ(node + ": cannot open: Permission denied: " + advice, d.open_words);

  // A node of root's alone: the package's udev rule gives printer nodes to lp.
  ASSERT_EQ(0, ::chown(node.c_str(), 0, 0));
  ASSERT_EQ(0, ::chmod(node.c_str(), 0600));
  d = AsNobody("file:" + node);
  EXPECT_EQ(0, d.can_open);
  EXPECT_NE(std::string::npos, d.reason.find("it belongs to root alone (mode 0600): the "
                                             "package's udev rule (60-quillmar.rules)"))
      << d.reason;
  EXPECT_NE(std::string::npos, d.open_words.find("60-quillmar.rules")) << d.open_words;
}

// A serial line another process holds for itself alone (TIOCEXCL): busy,
// said in words, to one who is not root.
TEST(DeviceAdvice, ABusyLineIsSaidInWords) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to drop to nobody";
  DeviceTree tree;
  qtest::PtyPrinter pty;
  ASSERT_EQ(0, ::chmod(pty.path().c_str(), 0666));
  tree.link("ttyUSB0", pty.path());
  qm_printer* holder = nullptr;
  const std::string target = "serial:" + tree.dev("ttyUSB0");
  ASSERT_EQ(QM_OK, qm_open(&holder, target.c_str(), nullptr)) << qm_error(nullptr);
  const std::string busy =
      "Device or resource busy: another program has it open (a print server such as CUPS, or "
      "another program printing): close that program or take the printer out of it";
  const Denied d = AsNobody(target);
  qm_close(holder);
  EXPECT_EQ(0, d.can_open);
  EXPECT_EQ(busy, d.reason);
  EXPECT_EQ(QM_EBUSY, d.open_code);
  EXPECT_EQ(tree.dev("ttyUSB0") + ": cannot open: " + busy, d.open_words);
}

TEST(DeviceAdvice, AMissingNodeIsSaidInWords) {
  DeviceTree tree;
  qm_printer* p = nullptr;
  EXPECT_EQ(QM_EOPEN, qm_open(&p, ("serial:" + tree.dev("ttyUSB7")).c_str(), nullptr));
  EXPECT_EQ(tree.dev("ttyUSB7") +
                ": cannot open: No such file or directory: no such node: the device is not "
                "plugged in, or is named otherwise now (quillmar devices lists those present)",
            std::string(qm_error(nullptr)));
  // A capture file elsewhere gets no device advice.
  EXPECT_EQ(QM_EOPEN, qm_open(&p, ("serial:" + tree.root() + "/none/capture").c_str(), nullptr));
  EXPECT_EQ(tree.root() + "/none/capture: cannot open: No such file or directory",
            std::string(qm_error(nullptr)));
}

TEST(DeviceAdvice, ANodeHeldByAnotherOpenIsSaidSo) {
  DeviceTree tree;
  tree.file("usb/lp0");
  qm_printer* holder = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&holder, ("file:" + tree.dev("usb/lp0")).c_str(), nullptr));
  const std::vector<qm_device> list = List();
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(0, list[0].can_open);
  EXPECT_STREQ("held by another process (a program of this library has it open)", list[0].reason);
  qm_close(holder);
  EXPECT_EQ(1, List()[0].can_open);
}

#if QUILLMAR_DEVICES_VP
// The virtual printer's device node, mounted where a USB printer's node is,
// is listed with the identity sysfs gives, opens by it, and prints.
TEST(DeviceList, FindsTheVirtualPrintersNodeAndPrintsThroughItsUsbName) {
  std::string why;
  if (!qtest::fuse_available(&why)) GTEST_SKIP() << why;
  DeviceTree tree;
  tree.usb_printer("lp4", kEpson);
  const std::string node = tree.dev("usb/lp4");
  {
    qtest::VirtualPrinter vp({"--device", node});
    ASSERT_TRUE(vp.ready());
    const std::vector<qm_device> list = List();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("file:" + node, std::string(list[0].target));
    EXPECT_STREQ("usb:04b8:0202:A1B2", list[0].usb_target);
    EXPECT_EQ(1, list[0].can_open) << list[0].reason;
    qm_printer* p = nullptr;
    ASSERT_EQ(QM_OK, qm_open(&p, list[0].usb_target, nullptr)) << qm_error(nullptr);
    EXPECT_EQ(QM_OK, qm_text(p, "found by usb:\n"));
    EXPECT_EQ(QM_OK, qm_cut(p, 0));
    qm_close(p);
    qtest::JobFiles job;
    ASSERT_TRUE(vp.next_job(&job));
    EXPECT_NE(std::string::npos, qtest::read_file(job.txt).find("found by usb:")) << job.txt;
    vp.stop();
  }
  if (fs::exists(node)) (void)std::system(("fusermount3 -u -z " + node + " 2>/dev/null").c_str());
}
#endif

}  // namespace
