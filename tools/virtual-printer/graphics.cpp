// GS ( L and GS 8 L: graphics in the print buffer, NV graphics and download
// graphics by key code, and the queries about their memory.
//
// The data of each function follows m fn; every colour plane (c = 49 to 52)
// and every tone is printed black, as a one-colour head prints them. A
// function whose parameters are out of range, or whose data is short, is
// refused whole (nothing stored), with a note, as printers ignore it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "files.h"
#include "renderer.h"

namespace qvp {
namespace {

int u16(const std::vector<uint8_t>& d, size_t i) {
  return i + 1 < d.size() ? d[i] | (d[i + 1] << 8) : 0;
}

// Raster data: rows of (w + 7) / 8 bytes, the leftmost dot in the high bit.
void raster_into(Bitmap& b, const uint8_t* p, int w, int h) {
  const int stride = (w + 7) / 8;
  for (int y = 0; y < h && y < b.height; ++y) {
    const uint8_t* row = p + static_cast<size_t>(y) * static_cast<size_t>(stride);
    or_bits(row, std::min(w, b.width), &b.dots[b.index(0, y)]);
  }
}
// Column data: columns of (h + 7) / 8 bytes, the top dot in the high bit.
void column_into(Bitmap& b, const uint8_t* p, int w, int h) {
  const int stride = (h + 7) / 8;
  for (int x = 0; x < w && x < b.width; ++x) {
    const uint8_t* col = p + static_cast<size_t>(x) * static_cast<size_t>(stride);
    for (int y = 0; y < h && y < b.height; ++y) {
      if ((col[y >> 3] >> (7 - (y & 7))) & 1) b.dots[b.index(x, y)] = 1;
    }
  }
}
size_t data_bytes(int w, int h, bool column) {
  return column ? static_cast<size_t>((h + 7) / 8) * static_cast<size_t>(w)
                : static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h);
}
std::string key_name(int key) {
  char buf[48];
  const int k1 = key >> 8, k2 = key & 0xFF;
  std::snprintf(buf, sizeof buf, "key code %c%c (%d %d)", k1, k2, k1, k2);
  return buf;
}
bool key_ok(int k1, int k2) { return k1 >= 32 && k1 <= 126 && k2 >= 32 && k2 <= 126; }
// Scale factors of graphics: 1 or 2 (also '1' and '2').
int scale_arg(int v) {
  if (v == 1 || v == '1') return 1;
  if (v == 2 || v == '2') return 2;
  return 0;
}
size_t used(const std::map<int, Renderer::Graphic>& m) {
  size_t n = 0;
  for (const auto& [k, g] : m) n += g.bytes();
  return n;
}

}  // namespace

// NV graphics live in --logos DIR as nv-HHHH.png, HHHH the key code's two
// bytes in hex (key codes may be any printable byte, '/' too).
std::string Renderer::nv_path(int key) const {
  char name[32];
  std::snprintf(name, sizeof name, "/nv-%04X.png", key);
  return options_.logos_dir + name;
}

void Renderer::load_nv_graphics(std::vector<std::string>& notes) {
  if (nv_loaded_) return;
  nv_loaded_ = true;
  if (options_.logos_dir.empty()) return;
  DIR* d = ::opendir(options_.logos_dir.c_str());
  if (!d) return;
  size_t total = 0;
  while (dirent* e = ::readdir(d)) {
    unsigned key = 0;
    char tail[8] = {};
    const std::string name = e->d_name;
    if (name.size() != 11 || std::sscanf(name.c_str(), "nv-%4X.%3s", &key, tail) != 2 ||
        std::string(tail) != "png" || !key_ok(static_cast<int>(key >> 8), key & 0xFF)) {
      continue;
    }
    Graphic g;
    if (!read_png(options_.logos_dir + "/" + name, &g.dots, 8192, 2304)) {
      notes.push_back("NV graphics " + name + " is no readable PNG of at most 8192 x 2304 dots");
      continue;
    }
    if (total + g.bytes() > kNvGraphicsBytes) {
      notes.push_back("NV graphics " + name + " not loaded: the NV graphics memory is full");
      continue;
    }
    total += g.bytes();
    nv_graphics_[static_cast<int>(key)] = std::move(g);
  }
  ::closedir(d);
}

// Header 37h, an identifier, the number in decimal digits, NUL.
void Renderer::reply_number(uint8_t id, size_t n) {
  replies_.push_back(0x37);
  replies_.push_back(id);
  for (char ch : std::to_string(n)) replies_.push_back(static_cast<uint8_t>(ch));
  replies_.push_back(0x00);
}

// fn 67/68 (NV) and 83/84 (download): m fn a kc1 kc2 b xL xH yL yH, then b
// planes of c d1..dk.
bool Renderer::define_graphic(const std::vector<uint8_t>& d, bool nv, bool column,
                              std::vector<std::string>& notes) {
  const char* what = nv ? "NV graphics" : "download graphics";
  const auto refuse = [&](const std::string& why) {
    notes.push_back(std::string(what) + " not defined: " + why);
    return false;
  };
  if (d.size() < 11) return refuse("the command is too short");
  const int a = d[2], k1 = d[3], k2 = d[4], planes = d[5];
  const int w = u16(d, 6), h = u16(d, 8);
  if (a != 48) return refuse("tone " + std::to_string(a) + " is not 48 (monochrome)");
  if (!key_ok(k1, k2)) return refuse("key code bytes must be 32 to 126");
  if (planes < 1 || planes > 4) return refuse("colours must be 1 to 4");
  if (w < 1 || w > 8192 || h < 1 || h > 2304) {
    return refuse(std::to_string(w) + " x " + std::to_string(h) +
                  " dots: width 1 to 8192, height 1 to 2304");
  }
  const size_t plane = data_bytes(w, h, column);
  if (d.size() < 10 + static_cast<size_t>(planes) * (plane + 1)) {
    return refuse("its data is short of " + std::to_string(planes) + " planes of " +
                  std::to_string(plane) + " bytes");
  }
  // The memory's limit first: no picture is built that could not be kept.
  const int key = k1 << 8 | k2;
  std::string why;
  if (!graphic_fits(nv, key, w, h, &why)) return refuse(why);
  Graphic g;
  g.dots = Bitmap(w, h);
  size_t at = 10;
  for (int i = 0; i < planes; ++i) {
    const int c = d[at];
    if (c < 49 || c > 52) return refuse("colour " + std::to_string(c) + " is not 49 to 52");
    if (column) {
      column_into(g.dots, d.data() + at + 1, w, h);
    } else {
      raster_into(g.dots, d.data() + at + 1, w, h);
    }
    at += plane + 1;
  }
  keep_graphic(nv, key, std::move(g), notes);
  return true;
}

bool Renderer::graphic_fits(bool nv, int key, int w, int h, std::string* why) const {
  const auto& store = nv ? nv_graphics_ : download_graphics_;
  const size_t limit = nv ? kNvGraphicsBytes : kDownloadGraphicsBytes;
  const auto old = store.find(key);
  const size_t others = used(store) - (old != store.end() ? old->second.bytes() : 0);
  const size_t bytes = static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h);
  if (others + bytes <= limit) return true;
  *why = "the memory has " + std::to_string(limit - others) + " bytes left, " +
         std::to_string(bytes) + " needed";
  return false;
}

// Keeps a defined graphic (in place of one of the same key code); an NV one
// is written to --logos DIR too.
void Renderer::keep_graphic(bool nv, int key, Graphic g, std::vector<std::string>& notes) {
  if (nv && !options_.logos_dir.empty()) {
    std::string error;
    if (!write_png_whole(nv_path(key), g.dots, &error)) {
      notes.push_back("NV graphics " + key_name(key) + " not written: " + error);
    }
  }
  (nv ? nv_graphics_ : download_graphics_)[key] = std::move(g);
}

// GS D m fn a kc1 kc2 b c and a Windows BMP file: fn 67 defines NV graphics,
// 83 download graphics. The file must be a one-bit, uncompressed BMP; its
// palette says which of the two colours prints (the darker one).
void Renderer::define_bmp_graphic(const Command& c, std::vector<std::string>& notes) {
  const bool nv = c.head.size() >= 4 && c.head[3] == 67;
  const char* what = nv ? "NV graphics" : "download graphics";
  const auto refuse = [&](const std::string& why) {
    notes.push_back(std::string(what) + " not defined: " + why);
  };
  if (c.head.size() < 15 || c.dropped) return refuse("the BMP file is not whole");
  if (nv) load_nv_graphics(notes);
  std::vector<uint8_t> f(c.head.begin() + 9, c.head.end());
  f.insert(f.end(), c.data.begin(), c.data.end());
  const auto u32 = [&](size_t i) -> uint32_t {
    return i + 3 < f.size() ? uint32_t{f[i]} | uint32_t{f[i + 1]} << 8 | uint32_t{f[i + 2]} << 16 |
                                  uint32_t{f[i + 3]} << 24
                            : 0;
  };
  const int k1 = c.head[5], k2 = c.head[6];
  if (!key_ok(k1, k2)) return refuse("key code bytes must be 32 to 126");
  if (f.size() < 62) return refuse("the BMP file is too short");
  const uint32_t offset = u32(10), header = u32(14);
  const int w = static_cast<int>(static_cast<int32_t>(u32(18)));
  const int32_t raw_h = static_cast<int32_t>(u32(22));
  const int h = raw_h < 0 ? -raw_h : raw_h;
  const int bits = u16(f, 28);
  if (header < 40 || bits != 1 || u32(30) != 0) {
    return refuse("only an uncompressed one-bit BMP is taken (this one has " +
                  std::to_string(bits) + " bits a pixel)");
  }
  if (w < 1 || w > 8192 || h < 1 || h > 2304) {
    return refuse(std::to_string(w) + " x " + std::to_string(h) +
                  " dots: width 1 to 8192, height 1 to 2304");
  }
  const size_t stride = static_cast<size_t>((w + 31) / 32) * 4;
  const size_t palette = 14 + header;
  if (palette + 8 > f.size() || offset + stride * static_cast<size_t>(h) > f.size()) {
    return refuse("the BMP file is shorter than its picture");
  }
  const auto dark = [&](size_t i) {
    const uint8_t* p = &f[palette + 4 * i];  // blue, green, red
    return p[0] * 114 + p[1] * 587 + p[2] * 299 < 128 * 1000;
  };
  const bool dark0 = dark(0), dark1 = dark(1);
  const int key = k1 << 8 | k2;
  std::string why;
  if (!graphic_fits(nv, key, w, h, &why)) return refuse(why);
  Graphic g;
  g.dots = Bitmap(w, h);
  for (int y = 0; y < h; ++y) {
    // Rows bottom up, unless the height is negative.
    const uint8_t* row = &f[offset + stride * static_cast<size_t>(raw_h > 0 ? h - 1 - y : y)];
    for (int x = 0; x < w; ++x) {
      const bool one = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (one ? dark1 : dark0) g.dots.dots[g.dots.index(x, y)] = 1;
    }
  }
  keep_graphic(nv, key, std::move(g), notes);
}

// fn 69 (NV) and 85 (download): m fn kc1 kc2 x y.
void Renderer::print_graphic(const std::vector<uint8_t>& d, bool nv,
                             std::vector<std::string>& notes) {
  const char* what = nv ? "NV graphics" : "download graphics";
  if (d.size() < 6) {
    notes.push_back(std::string(what) + " not printed: the command is too short");
    return;
  }
  const int key = d[2] << 8 | d[3];
  const int sx = scale_arg(d[4]), sy = scale_arg(d[5]);
  if (!sx || !sy) {
    notes.push_back(std::string(what) + " not printed: scale must be 1 or 2");
    return;
  }
  const auto& store = nv ? nv_graphics_ : download_graphics_;
  const auto it = store.find(key);
  if (it == store.end()) {
    notes.push_back(std::string(what) + " not printed: " + key_name(key) + " is not defined");
    return;
  }
  finish_line();
  place_block(it->second.dots, sx, sy);
}

// fn 112 (raster) and 113 (column): m fn a bx by c xL xH yL yH d1..dk. The
// planes sent for one picture add up; the next picture after a print starts
// afresh.
void Renderer::store_buffer_graphic(const std::vector<uint8_t>& d, bool column,
                                    std::vector<std::string>& notes) {
  const auto refuse = [&](const std::string& why) {
    notes.push_back("graphics not stored in the print buffer: " + why);
  };
  if (d.size() < 10) return refuse("the command is too short");
  const int a = d[2], sx = scale_arg(d[3]), sy = scale_arg(d[4]), c = d[5];
  const int w = u16(d, 6), h = u16(d, 8);
  if (a != 48 && !(a == 52 && !column)) return refuse("tone " + std::to_string(a) + " not known");
  if (!sx || !sy) return refuse("scale must be 1 or 2");
  if (c < 49 || c > 52) return refuse("colour " + std::to_string(c) + " is not 49 to 52");
  const int max_h = column ? 256 : 2400;
  if (w < 1 || w > 2400 || h < 1 || h > max_h) {
    return refuse(std::to_string(w) + " x " + std::to_string(h) +
                  " dots: width 1 to 2400, height 1 to " + std::to_string(max_h));
  }
  const size_t need = data_bytes(w, h, column);
  if (d.size() < 10 + need) {
    return refuse("its data has " + std::to_string(d.size() - 10) + " of " + std::to_string(need) +
                  " bytes");
  }
  if (buffer_graphic_.width < w || buffer_graphic_.height < h) {
    Bitmap grown(std::max(w, buffer_graphic_.width), std::max(h, buffer_graphic_.height));
    grown.blit(buffer_graphic_, 0, 0);
    buffer_graphic_ = std::move(grown);
  }
  if (column) {
    column_into(buffer_graphic_, d.data() + 10, w, h);
  } else {
    raster_into(buffer_graphic_, d.data() + 10, w, h);
  }
  buffer_sx_ = sx;
  buffer_sy_ = sy;
}

void Renderer::graphics(const Command& c, std::vector<std::string>& notes) {
  if (c.head.size() >= 2 && c.head[1] == 'D') {
    define_bmp_graphic(c, notes);
    return;
  }
  const std::vector<uint8_t>& d = c.data;
  if (c.dropped) {
    notes.push_back("graphics not used: " + std::to_string(c.dropped) +
                    " bytes beyond the printer's buffer");
    return;
  }
  if (d.size() < 2) {
    notes.push_back("graphics function missing");
    return;
  }
  // Functions 0 to 4 are 48 to 52 under another name.
  const int fn = d[1] < 5 ? d[1] + 48 : d[1];
  const auto clear_code = [&] {
    return d.size() >= 5 && d[2] == 'C' && d[3] == 'L' && d[4] == 'R';
  };
  const auto key_list = [&](const std::map<int, Graphic>& store, uint8_t id) {
    if (d.size() < 4 || d[2] != 'K' || d[3] != 'C') {
      notes.push_back("key code list not sent: d1 d2 must be \"KC\"");
      return;
    }
    // Header 37h, the identifier, status 40h (the last block), the key
    // codes in pairs, NUL.
    replies_.push_back(0x37);
    replies_.push_back(id);
    replies_.push_back(0x40);
    for (const auto& [key, g] : store) {
      replies_.push_back(static_cast<uint8_t>(key >> 8));
      replies_.push_back(static_cast<uint8_t>(key & 0xFF));
    }
    replies_.push_back(0x00);
  };
  const auto remove = [&](std::map<int, Graphic>& store, bool nv) {
    if (d.size() < 4) return;
    const int key = d[2] << 8 | d[3];
    if (store.erase(key) && nv && !options_.logos_dir.empty()) ::unlink(nv_path(key).c_str());
  };
  if (fn >= 64 && fn <= 69) load_nv_graphics(notes);
  switch (fn) {
    case 48:
      load_nv_graphics(notes);
      reply_number(0x30, kNvGraphicsBytes);
      break;
    case 49: {
      const int x = d.size() >= 4 ? d[2] : 0, y = d.size() >= 4 ? d[3] : 0;
      if ((x != 50 && x != 51) || (y != 50 && y != 51)) {
        notes.push_back("reference dot density not set: x and y must be 50 or 51");
      } else {
        dot_density_ = x;
        if (x == 51 || y == 51)
          notes.push_back("reference dot density 51: graphics still print dot for dot at 203 dpi");
      }
      break;
    }
    case 50:
      if (!buffer_graphic_.empty()) {
        finish_line();
        place_block(buffer_graphic_, buffer_sx_, buffer_sy_);
      }
      buffer_graphic_ = Bitmap();
      break;
    case 51:
      load_nv_graphics(notes);
      reply_number(0x31, kNvGraphicsBytes - used(nv_graphics_));
      break;
    case 52: reply_number(0x32, kDownloadGraphicsBytes - used(download_graphics_)); break;
    case 64: key_list(nv_graphics_, 0x72); break;
    case 65:
      if (!clear_code()) {
        notes.push_back("NV graphics not deleted: d1 d2 d3 must be \"CLR\"");
        break;
      }
      for (const auto& [key, g] : nv_graphics_) {
        if (!options_.logos_dir.empty()) ::unlink(nv_path(key).c_str());
      }
      nv_graphics_.clear();
      break;
    case 66: remove(nv_graphics_, true); break;
    case 67:
    case 68: define_graphic(d, true, fn == 68, notes); break;
    case 69: print_graphic(d, true, notes); break;
    case 80: key_list(download_graphics_, 0x73); break;
    case 81:
      if (clear_code()) {
        download_graphics_.clear();
      } else {
        notes.push_back("download graphics not deleted: d1 d2 d3 must be \"CLR\"");
      }
      break;
    case 82: remove(download_graphics_, false); break;
    case 83:
    case 84: define_graphic(d, false, fn == 84, notes); break;
    case 85: print_graphic(d, false, notes); break;
    case 112:
    case 113: store_buffer_graphic(d, fn == 113, notes); break;
    default: notes.push_back("graphics function " + std::to_string(d[1]) + " not known: skipped");
  }
}

}  // namespace qvp
