/* A short receipt through Quillmar, in plain C: connect, print, ask the
 * printer's status, cut, disconnect.
 *
 *   quillmar-receipt tcp 192.0.2.10      network printer, port 9100
 *   quillmar-receipt serial /dev/ttyUSB0 serial printer, model profile 0
 */
#include <stdio.h>
#include <string.h>

#include "quillmar.h"

static const char* status_text(int code) {
  switch (code) {
    case 24: return "online";
    case 32: return "online, drawer open";
    case 5: return "offline, drawer open, cover open or paper out";
    case 9: return "offline: cover open or paper out";
    default: return "no answer";
  }
}

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "tcp") != 0 && strcmp(argv[1], "serial") != 0)) {
    fprintf(stderr, "usage: %s tcp ADDRESS | serial DEVICE\n", argv[0]);
    return 2;
  }
  const int tcp = strcmp(argv[1], "tcp") == 0;
  if (!(tcp ? AbreSocket(argv[2], 0) : AbrePortaSerial(argv[2], 0))) {
    fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[2]);
    return 1;
  }

  /* Every call sends one frame and says whether all of it left. Texts are in
   Windows-1252; the library adds one line feed after each. The lines fill
   the 48 characters of font A on 80 mm paper. */
  int ok = 1;
  ok &= ImprimeTxFormatado("QUILLMAR COFFEE", 1, 0, 5);
  ok &= ImprimeTexto("Rua das Flores, 100 - Centro", 1, 1, 0, 0);
  ok &= ImprimeTexto(
      "1 Espresso                                  4,50\n"
      "2 P\xE3o de queijo                             9,00\n"
      "------------------------------------------------",
      0, 0, 0, 0);
  ok &= ImprimeTexto("TOTAL R$                                   13,50", 0, 0, 0, 1);
  ok &= ImprimeCodigoBarras_C(1, 2, 1, 2, 2, "789123456789");
  ok &= ImprimeQRCODE_M1(1, 2, 5, 1, "https://quillmar.example/r/000123");
  ok &= ImprimeTextoLF("Obrigado!", 1, 0, 0, 0, 4);
  const int status = Le_Status();
  ok &= AcionaGuilhotina();

  printf("receipt %s; printer status %d (%s)\n", ok ? "sent" : "NOT sent completely", status,
         status_text(status));
  if (tcp) {
    FechaSocket();
  } else {
    FechaPortaSerial();
  }
  return ok ? 0 : 1;
}
