/* A short receipt through Quillmar's printer object (quillmar_printer.h), in
 * plain C: open a printer, build the receipt as one job, send it in one write
 * with its delivery confirmed by the printer, read its status, close.
 *
 *   quillmar-printer-receipt tcp:192.0.2.10           network printer, port 9100
 *   quillmar-printer-receipt serial:/dev/ttyUSB0      serial printer
 *   quillmar-printer-receipt file:/dev/usb/lp0        USB printer
 *
 * Text is UTF-8; the lines are laid out for the paper's width in font A
 * (qm_paper: 48 characters on 80 mm paper, 32 on 58 mm).
 */
#include <stdio.h>
#include <string.h>

#include "quillmar_printer.h"

/* The characters of UTF-8 text (bytes other than continuation bytes). */
static int characters(const char* utf8) {
  int n = 0;
  for (; *utf8 != '\0'; ++utf8) n += ((unsigned char)*utf8 & 0xC0) != 0x80;
  return n;
}

/* "left ... right" in `columns` characters. */
static void line(qm_printer* p, int columns, const char* left, const char* right) {
  char text[160];
  int gap = columns - characters(left) - characters(right);
  if (gap < 1) gap = 1;
  snprintf(text, sizeof text, "%s%*s%s\n", left, gap, "", right);
  qm_text(p, text);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s tcp:ADDRESS | serial:DEVICE | file:DEVICE\n", argv[0]);
    return 2;
  }
  qm_printer* p = NULL;
  if (qm_open(&p, argv[1], NULL) != 0) {
    fprintf(stderr, "%s: %s\n", argv[0], qm_error(NULL));
    return 1;
  }
  int columns = 48;
  qm_paper(p, NULL, &columns, NULL);
  if (columns < 16 || columns > 100) columns = 48;
  char rule[128];
  memset(rule, '-', (size_t)columns);
  rule[columns] = '\n';
  rule[columns + 1] = '\0';

  /* Everything between qm_begin and qm_end goes out in one write. A call
   * that fails inside the job (bad input) makes the job fail at qm_end. */
  qm_begin(p);
  qm_style(p, "align=center,bold=1,width=2,height=2");
  qm_text(p, "QUILLMAR COFFEE\n");
  qm_style(p, "reset");
  qm_style(p, "align=center");
  qm_text(p, "Rua das Flores, 100 - Centro\n");
  qm_style(p, "align=left");
  line(p, columns, "1 Espresso", "4,50");
  line(p, columns, "2 P\xC3\xA3o de queijo", "9,00");
  qm_text(p, rule);
  qm_style(p, "bold=1");
  line(p, columns, "TOTAL R$", "13,50");
  qm_style(p, "bold=0");
  qm_barcode(p, "ean13", "789123456789", "align=center");
  qm_qr(p, "https://quillmar.example/r/000123", strlen("https://quillmar.example/r/000123"),
        "align=center,size=5");
  qm_style(p, "align=center");
  qm_text(p, "Obrigado!\n");
  qm_feed(p, 3);
  qm_cut(p, 1);
  /* With confirm, qm_end succeeds only when the printer answered a status
   * query sent after the job: the printer has taken it. */
  const int sent = qm_end(p, 1);
  if (sent != 0) {
    fprintf(stderr, "%s: receipt NOT confirmed: %s\n", argv[0], qm_error(p));
    qm_close(p);
    return 1;
  }

  qm_state state;
  if (qm_status(p, &state) == 0) {
    printf("receipt confirmed; printer %s%s%s\n", state.online == 1 ? "online" : "offline",
           state.paper_out == 1 ? ", paper out" : "",
           state.drawer_open == 1 ? ", drawer open" : "");
  } else {
    printf("receipt confirmed; no status: %s\n", qm_error(p));
  }
  qm_close(p);
  return 0;
}
