// Commands to a page: the print engine of a 203 dpi thermal printer, dot for
// dot. It holds the printer's modes (they persist until ESC @ or a power
// cycle), the line being built, the stored QR/PDF417 data, the graphics
// (GS ( L and GS 8 L), the page of page mode and the paper.
//
// Standard mode prints line by line onto the paper. Page mode (ESC L) draws
// into a page in memory instead: each print area (ESC W) is a rectangle of
// it with its own print direction (ESC T), positions move freely in it
// (ESC $, ESC \, GS $, GS \), and FF or ESC FF prints the page whole.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bitmap.h"
#include "character_tables.h"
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
  // A printer model's ESC t numbers and the common numbers of their tables;
  // empty: ESC t n is table n of the common numbering.
  std::map<int, int> code_table_numbers;
};

class Renderer {
 public:
  // A graphic of GS ( L / GS 8 L: its dots (every colour plane as black).
  struct Graphic {
    Bitmap dots;
    size_t bytes() const { return static_cast<size_t>((dots.width + 7) / 8) * dots.height; }
  };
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
  // In page mode (ESC L until FF, ESC S or ESC @): a cut is ignored there.
  bool page_mode() const { return pm_.active; }
  // Bytes a command asked the printer to send back (graphics capacity and
  // key code lists), taken once.
  std::vector<uint8_t> take_replies() { return std::move(replies_); }

  // Page mode's page: at most this many dot rows.
  static constexpr int kMaxPageAreaRows = 4096;
  // The print area until ESC W sets one: the paper's width, this high.
  static constexpr int kDefaultPageAreaRows = 1662;
  // Graphics memory: bytes of one-bit data (a row's dots rounded up to a
  // byte), NV graphics (kept in --logos DIR) and download graphics (lost at
  // exit).
  static constexpr size_t kNvGraphicsBytes = 256 * 1024;
  static constexpr size_t kDownloadGraphicsBytes = 256 * 1024;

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
    bool kanji = false;              // FS & on, FS . off
    int kanji_code = -1;             // FS C n: 0 JIS, 1 Shift_JIS, 2 Shift_JIS-2004; -1 none
    int motion_x = 0, motion_y = 0;  // GS P: units of 1/x and 1/y inch; 0 is one dot
  };
  // Page mode: the page in memory, its current print area and direction,
  // and the vertical position in the area (horizontal is the line's cursor).
  struct PageMode {
    bool active = false;
    int ax = 0, ay = 0, aw = 0, ah = 0;  // the print area on the page, dots
    int direction = 0;                   // ESC T: 0 left to right, 1 bottom to top,
                                         // 2 right to left, 3 top to bottom
    Bitmap page;                         // the paper's width, grown as areas need
    int used_rows = 0;                   // rows down to the lowest area drawn in
    int y = 0;                           // where the next line goes
    bool baseline = false;               // y is a baseline (GS $, GS \), else a top
  };
  struct Symbols {
    // GS ( k, QR (cn 49) and PDF417 (cn 48).
    int qr_model = 50, qr_size = 3, qr_level = 48;
    std::vector<uint8_t> qr_data;
    int pdf_columns = 0, pdf_rows = 0, pdf_width = 3, pdf_row_height = 3, pdf_level = -1;
    bool pdf_truncated = false;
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
    int x = 0;        // where it starts in the line
    const Bitmap& dots() const { return cell ? *cell : own; }
  };
  struct Line {
    std::vector<Item> items;
    int width = 0;   // to the right edge of its rightmost item
    int cursor = 0;  // where the next item goes (ESC $ and ESC \ move it)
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
  // ESC V turns characters in standard mode only (page mode has ESC T).
  int rotated() const { return pm_.active ? 0 : m_.rotate90; }
  int hdots(int units) const;
  int vdots(int units) const;
  void move_cursor(int x);

  // Page mode (page_mode.cpp).
  int logical_width() const;
  int logical_height() const;
  void enter_page_mode();
  void leave_page_mode();
  void clear_page();
  void set_page_area(const Command& c, std::vector<std::string>& notes);
  void set_page_direction(int n);
  void page_draw(const Bitmap& b, int x, int y, int sx = 1, int sy = 1);
  void page_line(int h, int feed_dots, const Bitmap& content, int left);
  void page_block(const Bitmap& b, int x, int sx, int sy);
  void print_page();
  void vertical_position(int dots, bool relative);

  // GS ( L and GS 8 L, and GS D's BMP graphics (graphics.cpp).
  void graphics(const Command& c, std::vector<std::string>& notes);
  bool define_graphic(const std::vector<uint8_t>& d, bool nv, bool column,
                      std::vector<std::string>& notes);
  void print_graphic(const std::vector<uint8_t>& d, bool nv, std::vector<std::string>& notes);
  bool graphic_fits(bool nv, int key, int w, int h, std::string* why) const;
  void keep_graphic(bool nv, int key, Graphic g, std::vector<std::string>& notes);
  void define_bmp_graphic(const Command& c, std::vector<std::string>& notes);
  void store_buffer_graphic(const std::vector<uint8_t>& d, bool column,
                            std::vector<std::string>& notes);
  void load_nv_graphics(std::vector<std::string>& notes);
  std::string nv_path(int key) const;
  void reply_number(uint8_t id, size_t n);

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
  PageMode pm_;
  // Graphics by key code (kc1 * 256 + kc2); the NV ones are read from
  // --logos DIR when first used.
  std::map<int, Graphic> nv_graphics_, download_graphics_;
  bool nv_loaded_ = false;
  Bitmap buffer_graphic_;  // GS ( L 112 / 113, printed by 50
  int buffer_sx_ = 1, buffer_sy_ = 1;
  int dot_density_ = 50;  // GS ( L 49: 50 (the head's own) or 51 (double)
  std::vector<uint8_t> replies_;
  Bitmap page_;
  int y_ = 0;
  bool full_noted_ = false;
  // Says once a job that the page is full (kMaxPageRows) and what follows is lost.
  void note_page_limit(std::vector<std::string>& notes);
};

}  // namespace qvp
