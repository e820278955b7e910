// The renderer's pictures: stored images (FS q, FS p, kept in --logos),
// raster images (GS v 0) and bit images (ESC *).
#include "renderer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "files.h"
#include "renderer_args.h"

namespace qvp {

using args::digit_arg;
using args::u16;

Bitmap Renderer::StoredImage::dots(int max_w, int max_h) const {
  const int w = std::min(width, max_w), h = std::min(height, max_h);
  const size_t column = static_cast<size_t>(height / 8);
  Bitmap b(w, h);
  for (int x = 0; x < w; ++x) {
    const uint8_t* col = &columns[static_cast<size_t>(x) * column];
    for (int y = 0; y < h; ++y) {
      b.dots[b.index(x, y)] = (col[y / 8] >> (7 - y % 8)) & 1;
    }
  }
  return b;
}

void Renderer::define_stored_images(const Command& c, std::vector<std::string>& notes) {
  // A printer checks the whole definition before it erases the old images:
  // one image out of range, or more data than its memory holds, and nothing
  // changes.
  const int n = c.param(0);
  auto refuse = [&](const std::string& why) {
    notes.push_back("stored images not defined: " + why + "; the images stored before are kept");
  };
  if (n == 0) return refuse("FS q 0 defines no image");
  if (c.dropped) {
    return refuse(std::to_string(c.data.size() + c.dropped) +
                  " bytes of image data, the memory holds " + std::to_string(kStoredImageBytes));
  }
  std::map<int, StoredImage> images;
  std::vector<std::string> defined;
  size_t at = 0;
  for (int i = 1; i <= n; ++i) {
    if (at + 4 > c.data.size()) return refuse("image " + std::to_string(i) + " cut short");
    const int xs = c.data[at] | (c.data[at + 1] << 8), ys = c.data[at + 2] | (c.data[at + 3] << 8);
    at += 4;
    if (xs < 1 || xs > 1023 || ys < 1 || ys > 288) {
      return refuse("image " + std::to_string(i) + " of " + std::to_string(xs) + " x " +
                    std::to_string(ys) + " units (1 to 1023 by 1 to 288 of 8 dots)");
    }
    StoredImage img;
    img.width = xs * 8;
    img.height = ys * 8;
    const size_t k = static_cast<size_t>(img.width) * static_cast<size_t>(ys);
    if (at + k > c.data.size()) return refuse("image " + std::to_string(i) + " cut short");
    img.columns.assign(c.data.begin() + static_cast<long>(at),
                       c.data.begin() + static_cast<long>(at + k));
    at += k;
    defined.push_back("stored image " + std::to_string(i) + ": " + std::to_string(img.width) +
                      " x " + std::to_string(img.height) + " dots");
    images.emplace(i, std::move(img));
  }
  images_ = std::move(images);
  images_defined_ = true;
  notes.insert(notes.end(), defined.begin(), defined.end());
  write_stored_images(notes);
}

// With a logos directory, the stored images are its files: n.png for each
// image defined, and no other (FS q replaces every stored image).
void Renderer::write_stored_images(std::vector<std::string>& notes) {
  if (options_.logos_dir.empty()) return;
  for (int i = 1; i <= kMaxStoredImages; ++i) {
    const std::string path = options_.logos_dir + "/" + std::to_string(i) + ".png";
    const auto it = images_.find(i);
    if (it == images_.end()) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) != 0) {
        notes.push_back("cannot remove " + path);
      }
      continue;
    }
    std::string error;
    const StoredImage& img = it->second;
    if (!write_png_whole(path, img.dots(img.width, img.height), &error)) {
      notes.push_back("stored image " + std::to_string(i) + " not written to " + path + ": " +
                      error);
    }
  }
}

void Renderer::stored_logo(int n, int m, std::vector<std::string>& notes) {
  finish_line();
  m = digit_arg(static_cast<uint8_t>(m));
  const int sx = (m & 1) ? 2 : 1, sy = (m & 2) ? 2 : 1;
  // Only what fits the print area and the page is ever built.
  const int max_w = area_width(), max_h = kMaxPageRows - y_;
  Bitmap logo;
  bool logo_file_tried = false;  // a file there, read or not (a note of its own)
  if (images_defined_) {
    const auto it = images_.find(n);
    if (it != images_.end()) logo = it->second.dots((max_w + sx - 1) / sx, (max_h + sy - 1) / sy);
  } else if (!options_.logos_dir.empty()) {
    const std::string path = options_.logos_dir + "/" + std::to_string(n) + ".png";
    struct stat st {};
    logo_file_tried = ::stat(path.c_str(), &st) == 0;
    if (logo_file_tried && !read_png(path, &logo, options_.paper_width, 4096)) {
      notes.push_back("logo " + path + " is no readable PNG of at most " +
                      std::to_string(options_.paper_width) + " dots wide");
    }
  }
  if (logo.empty() && !logo_file_tried) {
    notes.push_back("stored image " + std::to_string(n) +
                    " is not defined: a frame reading \"LOGO " + std::to_string(n) +
                    "\" printed in its place");
  }
  if (logo.empty()) {
    logo = Bitmap(192, 72);
    logo.fill(0, 0, 192, 3);
    logo.fill(0, 69, 192, 3);
    logo.fill(0, 0, 3, 72);
    logo.fill(189, 0, 3, 72);
    Bitmap label = text_bitmap("LOGO " + std::to_string(n), 0);
    logo.blit(label, (192 - label.width) / 2, (72 - label.height) / 2);
  }
  place_block(logo, sx, sy);
}

void Renderer::raster(const Command& c) {
  finish_line();
  const int mode = digit_arg(c.param(0));
  const int sx = (mode & 1) ? 2 : 1, sy = (mode & 2) ? 2 : 1;
  const int xb = u16(c.head, 4), rows = u16(c.head, 6);
  // Clipped to the print area and the rest of the page before it is scaled:
  // only dots that can reach the paper are ever built.
  const int max_w = area_width(), max_h = kMaxPageRows - y_;
  const int w = std::min(xb * 8, (max_w + sx - 1) / sx);
  const int h = std::min(rows, (max_h + sy - 1) / sy);
  Bitmap b(w, h);
  const size_t stride = static_cast<size_t>(xb);
  for (int y = 0; y < h; ++y) {
    const size_t row = static_cast<size_t>(y) * stride;
    if (row >= c.data.size()) break;  // the rest was not sent, or not kept
    const size_t have = std::min(stride, c.data.size() - row);
    const int row_w = std::min(w, static_cast<int>(have * 8));
    const uint8_t* src = c.data.data() + row;
    uint8_t* dst = &b.dots[b.index(0, y)];
    or_bits(src, row_w, dst);  // the row is white before it
  }
  place_block(b, sx, sy);
}

void Renderer::bit_image(const Command& c) {
  const int mode = c.param(0);
  const bool tall = mode >= 32;
  const bool single = mode == 0 || mode == 32;
  const int sx = single ? 2 : 1, sy = tall ? 1 : 3;
  const int bytes = tall ? 3 : 1;
  // Columns past the print area never print: they are not built.
  const int n = std::min(u16(c.head, 3), (area_width() + sx - 1) / sx);
  Bitmap b(n, tall ? 24 : 8);
  for (int x = 0; x < n; ++x) {
    for (int k = 0; k < bytes; ++k) {
      const size_t i = static_cast<size_t>(x * bytes + k);
      const uint8_t v = i < c.data.size() ? c.data[i] : 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((v >> (7 - bit)) & 1) b.set(x, k * 8 + bit);
      }
    }
  }
  if (n == 0) return;  // no columns: nothing to print
  add_item({nullptr, b.scaled(sx, sy, area_width()), 0});
}

}  // namespace qvp
