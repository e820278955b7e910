/*
 * Reads a PNG or JPEG in two steps, so that its size is checked before any pixel is decoded.
 * open_picture tells the kind from the first bytes and reads the header; decode_picture then reads
 * the whole picture, from a regular file opened anew by its path or from a stream's kept bytes,
 * since a stream cannot be read twice. Both steps, and read_picture_bytes, go through read_source,
 * which applies the same pixel limit each time.
 */
#include "picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qcli {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The size every picture the command reads must be within.
bool fits(long long w, long long h, std::string* error) {
  // Zero is ruled out before h divides, and dividing avoids a product that could overflow. With h
  // = 8192 the limit 67108864 / 8192 gives 8192, so 8192 x 8192 passes and 8193 x 8192 does not.
  if (w <= 0 || h <= 0 || w > kMaxSourcePixels / h) {
    *error = "is " + std::to_string(w) + " x " + std::to_string(h) + " pixels: more than " +
             std::to_string(kMaxSourcePixels) + " pixels";
    return false;
  }
  return true;
}

// Header (out null) or the whole picture, from a source at its start.
bool read_source(bool png, const qcommon::PictureSource& s, int* width, int* height, Grey* out,
                 std::string* error) {
  const auto kind = png ? qcommon::PictureKind::kPng : qcommon::PictureKind::kJpeg;
  return qcommon::read_grey_picture(kind, s, fits, width, height, out, error);
}

// Reads a stream to its end, at most kMaxStreamBytes.
bool read_stream(int fd, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::string("cannot be read: ") + std::strerror(errno);
      return false;
    }
    // Tested before the append, so the buffer never holds more than the limit; a stream of exactly
    // that size passes.
    if (bytes->size() + static_cast<size_t>(n) > kMaxStreamBytes) {
      *error = "is more than " + std::to_string(kMaxStreamBytes) + " bytes";
      return false;
    }
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
}

std::string name_of(const std::string& path) { return path == "-" ? "standard input" : path; }

}  // namespace

bool open_picture(const std::string& path, Picture* out, std::string* error) {
  *out = Picture{};
  out->path = path;
  std::string why;
  const auto failed = [&](const std::string& reason) {
    *error = name_of(path) + " " + reason;
    return false;
  };
  // Stays empty for standard input, and an empty unique_ptr calls no deleter, so descriptor 0 is
  // left open.
  File f(nullptr, std::fclose);
  int fd = 0;
  if (path != "-") {
    f.reset(std::fopen(path.c_str(), "rb"));
    if (!f) {
      *error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    fd = ::fileno(f.get());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(std::string("cannot be read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return failed("is a directory");
  out->stream = !S_ISREG(st.st_mode);
  uint8_t head[8] = {};
  size_t n = 0;
  if (out->stream) {
    if (!read_stream(fd, &out->bytes, &why)) return failed(why);
    n = std::min(out->bytes.size(), sizeof head);
    // A short stream gives n below 8, which picture_kind checks before it compares; with n = 0
    // data() may be null, so nothing is copied.
    if (n > 0) std::memcpy(head, out->bytes.data(), n);
  } else {
    n = std::fread(head, 1, sizeof head, f.get());
    // The decoder needs the signature too, so the file goes back to its start.
    std::rewind(f.get());
  }
  const qcommon::PictureKind kind = qcommon::picture_kind(head, n);
  if (kind == qcommon::PictureKind::kNone) return failed("is no PNG or JPEG picture");
  out->png = kind == qcommon::PictureKind::kPng;
  qcommon::PictureSource s;
  if (out->stream)
    s.data = out->bytes.data(), s.size = out->bytes.size();
  else
    s.file = f.get();
  if (!read_source(out->png, s, &out->width, &out->height, nullptr, &why)) return failed(why);
  return true;
}

bool decode_picture(const Picture& in, Grey* out, std::string* error) {
  std::string why;
  qcommon::PictureSource s;
  File f(nullptr, std::fclose);
  if (in.stream) {
    s.data = in.bytes.data();
    s.size = in.bytes.size();
  } else {
    f.reset(std::fopen(in.path.c_str(), "rb"));
    if (!f) {
      *error = "cannot open " + in.path + ": " + std::strerror(errno);
      return false;
    }
    s.file = f.get();
  }
  int w = 0, h = 0;
  // out is filled before the sizes are compared below, so its pixels count only when true is
  // returned.
  if (!read_source(in.png, s, &w, &h, out, &why)) {
    *error = name_of(in.path) + " " + why;
    return false;
  }
  // A file rewritten since its header was read is not the picture checked.
  if (w != in.width || h != in.height) {
    *error = name_of(in.path) + " changed while it was read";
    return false;
  }
  return true;
}

bool read_picture(const std::string& path, Grey* out, std::string* error) {
  Picture p;
  return open_picture(path, &p, error) && decode_picture(p, out, error);
}

bool read_picture_bytes(const uint8_t* data, size_t n, Grey* out, std::string* error) {
  const qcommon::PictureKind kind = qcommon::picture_kind(data, n);
  if (kind == qcommon::PictureKind::kNone) {
    *error = "no PNG or JPEG picture";
    return false;
  }
  qcommon::PictureSource s;
  s.data = data;
  s.size = n;
  int w = 0, h = 0;
  return read_source(kind == qcommon::PictureKind::kPng, s, &w, &h, out, error);
}

}  // namespace qcli
