// Commands to a page: the print engine of a 203 dpi thermal printer, dot for
// dot. It holds the printer's modes (they persist until ESC @ or a power
// cycle), the line being built, the stored QR/PDF417 data and the page.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap.h"
#include "code_tables.h"
#include "font.h"
#include "parser.h"
#include "symbols.h"

namespace qvp {

struct RenderOptions {
  int paper_width = 576;               // 80 mm paper; 384 for 58 mm
  std::string logos_dir;               // n.png for FS p n (FS q writes them), or empty
  std::vector<std::string> self_test;  // lines of the self-test page
  // The double-byte mode's encoding (FS &), an iconv name; FS C n selects
  // Shift_JIS or JIS instead.
  std::string double_byte = "GB18030";
};

class Renderer {
 public:
  // Longest page (about 2 m of paper): past it nothing more is drawn until
  // the page is taken, so memory and work stay bounded.
  static constexpr int kMaxPageRows = 16384;
  // The stored images' memory (FS q): image data of at most this many bytes.
  static constexpr size_t kStoredImageBytes = Parser::kMaxPayload;
  static constexpr int kMaxStoredImages = 255;

  Renderer(const RenderOptions& options, Font& font);

  // Applies a command; appends remarks (a symbol that cannot be printed and
  // the like) to `notes`.
  void apply(const Command& c, std::vector<std::string>& notes);
  // Prints the line being built, if any (end of a job).
  void finish_line();
  // The page so far, down to the last fed dot row.
  Bitmap page() const;
  int page_rows() const { return y_; }
  bool page_full() const { return y_ >= kMaxPageRows; }
  // Returns the page and starts a new, empty one; modes are kept.
  Bitmap take_page();
  int code_table() const { return m_.code_table; }
  // How text bytes read now: the code table, or the double-byte mode.
  TextMode text_mode() const;
  int paper_width() const { return options_.paper_width; }

 private:
  struct Modes {
    int justify = 0;
    int line_spacing = 30;
    int code_table = 0;
    bool emphasis = false;
    bool double_strike = false;
    int font = 0;
    int width_mul = 1;
    int height_mul = 1;
    bool upside_down = false;
    bool reverse = false;
    int underline = 0;
    int char_spacing = 0;
    int left_margin = 0;
    int area_width = 0;  // 0: to the paper's edge
    int bar_width = 3;
    int bar_height = 162;
    int hri_position = 0;
    int hri_font = 0;
    int symbol_type = 0;  // GS Z
    int rotate90 = 0;
    bool kanji = false;   // FS & on, FS . off
    int kanji_code = -1;  // FS C n: 0 JIS, 1 Shift_JIS, 2 Shift_JIS-2004; -1 none
  };
  struct Symbols {
    // GS ( k, QR (cn 49) and PDF417 (cn 48).
    int qr_model = 50, qr_size = 3, qr_level = 48;
    std::vector<uint8_t> qr_data;
    int pdf_columns = 0, pdf_rows = 0, pdf_width = 3, pdf_row_height = 3, pdf_level = -1;
    std::vector<uint8_t> pdf_data;
  };
  // A stored image as FS q defined it: columns of `height` dots, eight to a
  // byte (the top dot in the high bit), `height / 8` bytes a column.
  struct StoredImage {
    int width = 0, height = 0;
    std::vector<uint8_t> columns;
    Bitmap dots(int max_w, int max_h) const;
  };
  // A piece of the line being built: a character cell of the cache, or a
  // picture of its own (a tab's gap, a bit image).
  struct Item {
    const Bitmap* cell = nullptr;
    Bitmap own;
    int spacing = 0;  // blank dots after it (ESC SP)
    const Bitmap& dots() const { return cell ? *cell : own; }
  };
  struct Line {
    std::vector<Item> items;
    int width = 0;
    int justify = 0;
    bool upside_down = false;
  };

  int area_left() const;
  int area_width() const;
  void text(const std::vector<uint8_t>& bytes);
  void add_item(Item item);
  const Bitmap& char_cell(char32_t ch, bool wide);
  int justified_x(int w, int justify) const;
  void print_line(int feed);
  void feed(int dots);
  void place_block(const Bitmap& b, int sx = 1, int sy = 1);
  void ensure_rows(int rows);
  void barcode(const Command& c, std::vector<std::string>& notes);
  void symbol_function(const Command& c, std::vector<std::string>& notes);
  void symbol(const Command& c, std::vector<std::string>& notes);
  void print_2d(Symbol2D kind, const std::vector<uint8_t>& data, const Symbol2DOptions& o,
                int module_w, int module_h, std::vector<std::string>& notes, const char* what);
  void stored_logo(int n, int m, std::vector<std::string>& notes);
  void define_stored_images(const Command& c, std::vector<std::string>& notes);
  void write_stored_images(std::vector<std::string>& notes);
  void raster(const Command& c);
  void bit_image(const Command& c);
  void self_test();
  Bitmap text_bitmap(const std::string& ascii, int font);

  // Finished character cells by character and every mode that shapes them.
  using CellKey = std::tuple<char32_t, int, int, int, int, int, int, int>;
  static constexpr size_t kMaxCellBytes = size_t{2} << 20;
  std::map<CellKey, Bitmap> cells_;
  size_t cells_bytes_ = 0;

  RenderOptions options_;
  Font& font_;
  Modes m_;
  Symbols sym_;
  Line line_;
  // Defined by FS q in this run; until then FS p reads logos_dir.
  bool images_defined_ = false;
  std::map<int, StoredImage> images_;
  Bitmap page_;
  int y_ = 0;
  bool full_noted_ = false;
};

}  // namespace qvp
