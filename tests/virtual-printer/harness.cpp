/*
 * Reads symbols back from pictures and copies pictures aside for viewing. decode turns a PNG into
 * grey bytes with libpng and passes them to decode_luminance, which adds a border and runs ZXing.
 * No state is kept between calls.
 */
#include "harness.h"

#include <sys/stat.h>

// The ZXing headers read this macro, so it must stand before them.
#define ZX_USE_UTF8 1
#include <ZXing/BarcodeFormat.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>
#include <png.h>

#include <cstring>
#include <fstream>

namespace vptest {

void keep_picture(const std::string& png, const std::string& name) {
  const std::string dir = std::string(VP_PICTURE_DIR);
  ::mkdir(dir.c_str(), 0777);
  std::ofstream(dir + "/" + name + ".png", std::ios::binary) << read_file(png);
}

std::vector<std::string> decode_luminance(const std::vector<uint8_t>& lum, int width, int height,
                                          const std::string& format, bool codabar_start_end) {
  // A white border: the paper's edge is no quiet zone for the decoder.
  const int pad = 40;
  const int w = width + 2 * pad, h = height + 2 * pad;
  std::vector<uint8_t> img(static_cast<size_t>(w) * static_cast<size_t>(h), 255);
  for (int y = 0; y < height; ++y) {
    // For a width of 576, w is 656 and row 0 lands at 40 * 656 + 40 = 26280.
    std::memcpy(&img[static_cast<size_t>((y + pad) * w + pad)],
                &lum[static_cast<size_t>(y * width)], static_cast<size_t>(width));
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormatFromString(format));
  hints.setTryHarder(true);
  hints.setReturnCodabarStartEnd(codabar_start_end);
  // Symbols beyond the eighth are not returned.
  hints.setMaxNumberOfSymbols(8);
  std::vector<std::string> out;
  for (const auto& r :
       ZXing::ReadBarcodes(ZXing::ImageView(img.data(), w, h, ZXing::ImageFormat::Lum), hints)) {
    if (r.isValid()) out.emplace_back(r.bytes().begin(), r.bytes().end());
  }
  return out;
}

std::vector<std::string> decode(const std::string& png, const std::string& format,
                                bool codabar_start_end) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // An unreadable PNG gives the same empty list as a picture without symbols.
  if (!png_image_begin_read_from_file(&image, png.c_str())) return {};
  // Set before PNG_IMAGE_SIZE, which depends on it; one byte a pixel makes each row width bytes
  // long, as decode_luminance expects.
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return {};
  return decode_luminance(buffer, static_cast<int>(image.width), static_cast<int>(image.height),
                          format, codabar_start_end);
}

}  // namespace vptest
