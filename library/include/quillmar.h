/* quillmar.h: the Quillmar receipt printer library, for C and C++.
 *
 * Quillmar drives point-of-sale receipt printers that speak ESC/POS, over a
 * serial line or a TCP connection to port 9100. It holds one printer
 * connection per process; every printing call turns its arguments into one
 * command frame and writes that frame whole, in one go, to the connection.
 * The manual page quillmar(3) tells the same in prose.
 *
 * TWO BUILDS
 *
 *   The current build, libQuillmar.so.1.2 (version 1.2.0.0, 28 calls), and
 *   the earlier build, libQuillmar.so.1.0 (version 1.0.0.0, 21 calls, some
 *   with other arguments or results). This header describes the current
 *   build; define QUILLMAR_EARLIER_BUILD to 1 before including it to compile
 *   against the earlier one (pkg-config quillmar-1.0, or the CMake target
 *   Quillmar::Quillmar_1_0 do that for you). Where the earlier build differs,
 *   the text below says so under "1.0.0.0". The two never mix: each has a
 *   SONAME and a symbol version (QUILLMAR_1.2, QUILLMAR_1.0) of its own, so a
 *   program linked against one refuses to start with the other.
 *   QUILLMAR_VERSION_MAJOR, _MINOR, _PATCH, _TWEAK and QUILLMAR_VERSION_STRING
 *   (from quillmar_version.h) give the version of the build compiled against.
 *
 * HOW EVERY CALL BEHAVES
 *
 *   Connection. AbrePortaSerial opens a serial port, AbreSocket a TCP
 *   connection. While a TCP connection is open every frame goes over it,
 *   even when a serial port is open too; otherwise frames go to the serial
 *   port. With nothing open a printing call sends nothing and returns 0.
 *
 *   Frames. Each printing call sends exactly one frame (ImprimeCode128_C:
 *   two) and never splits, joins, queues or repeats one. Almost every frame
 *   begins with ESC @ (initialise), so no call inherits another's modes; no
 *   call switches a mode back off after printing. The library adds nothing
 *   to the bytes given below: no header, length or checksum.
 *
 *   Results. A printing call returns 1 when its whole frame was written to
 *   the connection (handed to the system: the printer may still be busy
 *   with it), and 0 when nothing is open, the write failed or timed out, the
 *   connection had been dropped, or the input was refused.
 *   1.0.0.0: 1 when the frame went to the serial port, 2 when it went over
 *   TCP, 0 as above. (The original 1.0.0.0 library defined no result for
 *   ImprimeAutoTeste, ImprimeLogoNV, the barcode and the Code 128 calls:
 *   code written for it should not rely on theirs.)
 *
 *   Refusals. Input that does not fit is refused, never cut: a text longer
 *   than its call's QUILLMAR_MAX_* limit, a list of more than
 *   QUILLMAR_MAX_NUMEROS numbers, or a null pointer makes the call return 0
 *   and send nothing. Option arguments are never refused: each maps through
 *   a fixed table (CODES, below), and every value outside the table,
 *   negative ones included, takes the table's last row.
 *
 *   Waiting. No call waits without bound. A TCP connect gives up after 3 s;
 *   a write of n bytes after 1000 + n ms; a status reply after 2 s. No call
 *   other than Le_Status and Le_Status_Gaveta waits for the printer.
 *
 *   Your text. Texts are NUL-terminated 8-bit strings. The printing calls
 *   send them byte for byte, unconverted: encode them in Windows-1252 (the
 *   frames select the printer's code table 16). Control bytes act on the
 *   printer: a line feed ends a printed line, ESC and GS sequences are
 *   commands. Only ComandoTx, separa, ImprimeCode128C and ImprimeCode128_C
 *   change the caller's text: they split their list in place (each comma
 *   that ends a number becomes a NUL), so pass writable memory and do not
 *   expect the list back. A refused list is left as it was. The library
 *   keeps no pointer to any text after a call returns.
 *
 *   UTF-8 text. qm_to_printer_text (quillmar_printer.h) turns UTF-8 into
 *   the Windows-1252 bytes these calls take: each character Windows-1252
 *   holds becomes its byte, and each one it does not hold (and each invalid
 *   UTF-8 byte) one "?"; look-alikes are never swapped in. It writes at most
 *   `cap` bytes, the final NUL included, and returns the length of the whole
 *   conversion as snprintf does, so a caller can size the buffer:
 *       char buf[QUILLMAR_MAX_TEXTO + 1];
 *       if (qm_to_printer_text("Ação: 5 €", buf, sizeof buf) < (int)sizeof buf)
 *           ImprimeTexto(buf, 0, 0, 0, 0);
 *   The printer object's qm_text takes UTF-8 itself and goes further: it
 *   selects the printer's other code tables, its double-byte mode, or draws
 *   what no table holds.
 *
 *   Failures. A failed or timed-out TCP send shuts the connection down:
 *   from then on every frame fails at once (0) and the status calls give
 *   "no reply" until FechaSocket; AbreSocket may then connect afresh. A
 *   serial write that times out with part of its frame out leaves the
 *   printer inside a command: every later frame fails at once until
 *   AbrePortaSerial opens the port again. Nothing ends the process: no
 *   SIGPIPE, no exit.
 *
 *   Memory and threads. The library allocates nothing on the heap: each
 *   frame is built in a fixed buffer on the caller's stack (at most 8 KiB).
 *   Its state is process-wide, and every call holds one process-wide lock
 *   (THREADS AND THE TRACE, below).
 *
 *   Diagnostics. "socket() failed" (AbreSocket could make no socket) and
 *   "recv() failed" (a status reply could not be read) go to standard error,
 *   each with a line feed, when they happen; a broken pipe loses them
 *   without SIGPIPE, and the printer's descriptor is never 0, 1 or 2. Nothing
 *   else is written (but the trace, below).
 *   1.0.0.0 also writes two lines to standard output (ImprimeCodigoBarras_C,
 *   ImprimeCode128_C).
 *
 * CODES
 *
 *   posicao, justification (ESC a): 0 left, 1 centre, anything else right.
 *     (ImprimeLogoNV sends its justification unmapped.)
 *   fonte, font (ESC M): 0 font A, anything else font B.
 *   negrito, emphasis (ESC E): 0 off, anything else on.
 *   espaco, line spacing (ESC 3 n, n in motion units; the steps are uneven):
 *     0 32, 1 40, 2 48, 3 53, 4 64, 5 69, anything else 21.
 *   formato, print mode (ESC ! m; each code sets all character modes at once):
 *     1 font B (m 01), 2 plain font A (02), 3 emphasis (08), 4 double height
 *     (10), 5 double height and width (30); anything else, 0 included,
 *     underline (80).
 *   tipo, barcode symbology (GS k m):
 *     tipo   ImprimeCodigoBarras        ImprimeCodigoBarras_C
 *      0     UPC-A        (m 0)         UPC-A           (m 65)
 *      1     UPC-E        (1)           UPC-E           (66)
 *      2     EAN-13       (2)           EAN-13          (67)  1.0.0.0: EAN-8 (68)
 *      3     EAN-8        (3)           EAN-8           (68)  1.0.0.0: EAN-13 (67)
 *      4     CODE39       (4)           CODE39          (69)
 *      5     ITF          (5)           ITF             (70)
 *      6     CODABAR      (6)           CODABAR         (71)
 *      7     CODABAR      (6)           CODE93          (72)
 *      8     CODABAR      (6)           CODE128         (73)
 *     else   CODABAR      (6)           GS1-128         (74)
 *   altura, bar height (GS h, dots): 0 32, 1 50, anything else 80.
 *   largura, module width (GS w): 1 1, 2 2, anything else (0 included) 3.
 *   leitura, human-readable digits (GS H): 0 none, 1 above, 2 below,
 *     anything else above and below.
 *   QR codes:
 *     modelo: 1 model 1, 2 model 2; anything else model 2 (ImprimeQRCODE_M1)
 *       or the byte 0 (ImprimeQRCODE_M2).
 *     tamanho, module size in dots: 1 to 6; anything else 7.
 *     nivel, error correction: 0 L (7 %), 1 M (15 %), 2 Q (25 %), anything
 *       else H (30 %).
 *   PDF417: colunas, data columns 1 to 29, anything else 30; relacao, module
 *     height-to-width ratio 1 to 5, anything else 6; nivel, error correction
 *     level 0 to 7, anything else 8.
 *   DataMatrix: altura 0 to 3, anything else 4; largura 0 0, 1 8, 2 9, 3 10,
 *     anything else 11 (uneven steps); tamanho, module size 1 to 6, anything
 *     else 7.
 *   modelo of AbrePortaSerial and AbreSocket, the model profile:
 *     profile   serial speed   Le_Status asks with
 *        0      115200 bit/s   DLE EOT 1; a reply byte it does not know reads as online
 *        1      115200 bit/s   DLE EOT 1
 *        2      115200 bit/s   ESC v (paper sensor)
 *        3        9600 bit/s   DLE EOT 1
 *      else     115200 bit/s   nothing: Le_Status gives 1
 *     1.0.0.0: 115200 bit/s for every profile; Le_Status and Le_Status_Gaveta
 *     know profiles 0 to 9 (see there).
 *     The test bench Exemplo_Quillmar derives the profile from the printer
 *     model (serial / TCP): RQ41-A, RQ41-B, RQ41-C, RQ70-C, RQ36-C, RQ15-J
 *     0 / 0; RQ27-G, RQ50, RV50, RQ12-D 1 / 1; RQ12-F, RQ33-F 3 / 1;
 *     RQ41-H 2 / 2.
 */
/* THREADS AND THE TRACE
 *
 *   Every call holds one process-wide lock for its whole length, so calls
 *   from several threads never interleave their frames and each status query
 *   gets its own reply.
 *
 *   With QUILLMAR_TRACE set in the environment, each call writes one line:
 *   quillmar: ImprimeTexto("Hello\n", 1, 0, 0, 1) sent 24: 1b 40 ... -> 1
 *   and for a failure its reason ("-> 0: /dev/ttyUSB0: held by another
 *   process"). QUILLMAR_TRACE=1 writes to standard error; any other value
 *   names a file, appended to. It is read by the first call and again by
 *   every AbrePortaSerial and AbreSocket.
 */

#ifndef QUILLMAR_H
#define QUILLMAR_H

#include <stddef.h>
#include <stdint.h>

#ifndef QUILLMAR_EARLIER_BUILD
#define QUILLMAR_EARLIER_BUILD 0
#endif

#include "quillmar_version.h"

#if defined(QUILLMAR_BUILDING) && defined(_WIN32)
#define QUILLMAR_API __declspec(dllexport)
#elif defined(QUILLMAR_BUILDING)
#define QUILLMAR_API __attribute__((visibility("default")))
#else
#define QUILLMAR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The longest text each call takes, in bytes (its frame buffer less the
 * frame's fixed bytes), and the most numbers a comma-separated list may
 * carry. Longer input is refused: the call returns 0 and sends nothing. */
enum {
  QUILLMAR_MAX_TEXTO = 8174, /* ImprimeTexto, ImprimeTextoInvertido */
  QUILLMAR_MAX_TEXTO_LF = 8172,
  QUILLMAR_MAX_TEXTO_180 = 8171,
  QUILLMAR_MAX_TX_FORMATADO = QUILLMAR_EARLIER_BUILD ? 8174 : 8177,
  QUILLMAR_MAX_CODIGO_BARRAS = 91,
  QUILLMAR_MAX_CODIGO_BARRAS_C = 93,
  QUILLMAR_MAX_QRCODE_M1 = 4295,  /* and the earlier ImprimeCodigoQRCODE */
  QUILLMAR_MAX_SIMBOLO_M2 = 4335, /* ImprimeQRCODE_M2, ImprimePDF417_M2, ImprimeDataMatrix_M2 */
  QUILLMAR_MAX_NUMEROS = 97       /* ComandoTx, ImprimeCode128C, ImprimeCode128_C */
};

/* ---- Connection ----------------------------------------------------------- */

/* Opens the serial port `porta`, a device path used as given
 * ("/dev/ttyUSB0"), for this process alone (TIOCEXCL and flock): a port that
 * another process holds is refused. Sets a raw line, 8 data bits, no parity,
 * one stop bit, no flow control, at 115200 bit/s or, for model profile 3,
 * 9600 bit/s (1.0.0.0: always 115200), then drops DTR and RTS. `modelo` is
 * the model profile (CODES); it is stored even when the call fails. A port
 * this library already holds is closed first.
 * Returns 1 when the port is open and set, or open as it is when the path is
 * no terminal (a USB or parallel printer, /dev/usb/lp0 or /dev/lp0;
 * /dev/null; a regular file, appended to); 0 when `porta` is null, the
 * device cannot be opened, is held elsewhere or is a FIFO, or a terminal
 * refuses the settings (then it stays held until FechaPortaSerial). Does not
 * wait.
 * Frames go to this port only while no TCP connection is open. */
QUILLMAR_API int AbrePortaSerial(const char* porta, int modelo);

/* Closes the serial port. Returns 1 when it was open and is closed, 0 when
 * none was open or the close failed. Leaves a TCP connection alone. */
QUILLMAR_API int FechaPortaSerial(void);

/* Connects to port 9100 of the printer at `endereco`, an IPv4 address in
 * dotted-decimal form ("192.0.2.10"; no host names, no other port), and
 * stores the model profile `modelo` for Le_Status. Waits at most 3 s.
 * Returns 1 when connected; 0 when a TCP connection is already open (it is
 * left as it is), `endereco` is null or no dotted-decimal address, the
 * printer refuses or does not answer within 3 s, or no socket can be made
 * ("socket() failed" on standard error).
 * 1.0.0.0: 7 when connected, 9 when one is already open, 0 on failure. */
QUILLMAR_API int AbreSocket(const char* endereco, int modelo);

/* Closes the TCP connection, also one dropped after a failed send, so that
 * AbreSocket can start afresh; frames go to the serial port again. Returns 1
 * when a connection was open, 0 when none was. Does not wait.
 * 1.0.0.0: 3 when one was open, 6 when none was. */
QUILLMAR_API int FechaSocket(void);

/* ---- Device control ------------------------------------------------------- */

/* Cuts the paper: GS V 0, a full cut (1.0.0.0: ESC i, a partial cut). No
 * ESC @ first. Result as every printing call (see Results). */
QUILLMAR_API int AcionaGuilhotina(void);

/* Pulses the cash-drawer connector: ESC p 0 60 120, pin 2, 120 ms on and
 * 240 ms off. No ESC @ first. Result as every printing call. */
QUILLMAR_API int Abre_Gaveta(void);

/* Prints the printer's own self-test page: ESC @, DC2 T. Result as every
 * printing call. */
QUILLMAR_API int ImprimeAutoTeste(void);

/* Prints logo `numero` stored in the printer (1 to 255): ESC @, ESC a
 * `posicao`, FS p `numero` `modo`. Each argument goes out as its low 8 bits,
 * unmapped: `posicao` 0 left, 1 centre, 2 right; `modo` 0 normal, 1 double
 * width, 2 double height, 3 both. The justification stays in force after the
 * logo. Result as every printing call. */
QUILLMAR_API int ImprimeLogoNV(int numero, int posicao, int modo);

/* ---- Status --------------------------------------------------------------- */

/* Asks the printer for its state with the request of the model profile
 * (CODES) and reads one reply byte. Input waiting from before the request is
 * discarded first, until the line has been quiet for 20 ms, so a late answer
 * to an earlier question is never taken for this one; input that keeps
 * coming (past 1 MiB or 1 s, before the request or right after the reply)
 * is no reply. Waits at most 1 s discarding, 1003 ms for the request to
 * leave and 2 s for the reply (and 1 s discarding after it). Returns:
 *   24  online (DLE EOT 1 reply 16, ESC v reply 00; profile 0: any byte
 *       other than those below)
 *   32  online, drawer signal low: the drawer is open (reply 12)
 *    5  offline, drawer signal low: drawer open, cover open or paper out (1A)
 *    9  offline: cover open or paper out (1E; ESC v reply 04)
 *    1  no reply: nothing open, a dropped connection, silence for 2 s, a
 *       reply byte the profile does not know, or a profile outside 0 to 3
 *       (nothing is sent then)
 * 1.0.0.0: asks with DLE EOT 1 for profiles 0 to 9 (codes as profile 0 for
 * profile 0, as profile 1 for the others), over TCP only for profiles 3 and
 * 5 (the others always use the serial port); any other profile gives 1
 * without asking. */
QUILLMAR_API int Le_Status(void);

/* Asks for the cash drawer's state (GS r 2, every profile) and reads one
 * reply byte, after discarding stale input; waits as Le_Status. Returns 1
 * drawer open (the connector's signal is low, reply 00), 2 drawer closed (any
 * other reply byte), 0 no reply (as Le_Status's code 1).
 * 1.0.0.0: always asks over the serial port, and gives 0 without asking for a
 * profile outside 0 to 9. */
QUILLMAR_API int Le_Status_Gaveta(void);

/* ---- Raw commands, helpers and version ------------------------------------ */

/* Sends a raw command given as a list of decimal byte values separated by
 * commas, "27,105": the frame ESC @, the bytes, LF (here 1B 40 1B 69 0A).
 * The list: runs of commas and commas at either end give no number; each
 * piece reads as a decimal number (leading blanks, one sign, digits up to the
 * first other character: " 27", "27x" give 27) and sends its low 8 bits (300
 * gives 2C, -1 FF); a piece with no number gives 0. The bytes end at the
 * first 0 (0, 256, a piece with no number): a zero byte cannot be sent.
 * Splits `comando` in place. Refuses (0, nothing sent, text unchanged) a
 * null pointer or more than QUILLMAR_MAX_NUMEROS pieces. Result as every
 * printing call.
 * 1.0.0.0: sends nothing and leaves the text as it is; returns 2 while a TCP
 * connection is open and not dropped, 1 while a serial port is open, and 0
 * otherwise or for a list it refuses. */
QUILLMAR_API int ComandoTx(char* comando);

/* Splits the list `lista` (the same form as for ComandoTx) in place and
 * stores the number of piece i in valores[i] as a 32-bit int, unreduced; a
 * piece with no number leaves its element as it was. `valores` must have
 * room for one int per piece (at most one more than the commas in the list).
 * Returns the number of pieces: 0 for an empty list or a null pointer.
 * Sends nothing. */
QUILLMAR_API int separa(char* lista, int* valores);

/* Copies `tamanho_primeiro` bytes of `primeiro`, then `tamanho_segundo`
 * bytes of `segundo`, to `destino`, which must hold both and overlap
 * neither; adds no NUL (NUL bytes inside are copied like any other). Returns
 * `destino`. With `destino` null, or a null source of non-zero length, it
 * copies nothing. */
QUILLMAR_API unsigned char* concat(unsigned char* destino, const unsigned char* primeiro,
                                   uint64_t tamanho_primeiro, const unsigned char* segundo,
                                   uint64_t tamanho_segundo);

/* The number of bytes of `texto` before its NUL; 0 for a null pointer. */
QUILLMAR_API int strlen1(const char* texto);

#if !QUILLMAR_EARLIER_BUILD
/* The library's version, QUILLMAR_VERSION_STRING of the current build
 * ("1.2.0.0"): static text owned by the library, the same pointer on every call,
 * valid while the library is loaded; do not free or change it (a changed
 * text is restored by the next call). The earlier build has no such call. */
QUILLMAR_API const char* Le_VersaoDLL(void);
#endif

/* ---- Text ------------------------------------------------------------------
 * Each text call sends ESC @, ESC a (posicao), ESC 3 (espaco), ESC t 16 (code
 * table 16, Windows-1252), its own modes, the text unchanged and a line feed.
 * The modes stay in force on the printer after the text, until the next
 * ESC @. The longest text is the QUILLMAR_MAX_* named at each call. */

/* Prints `texto` (at most QUILLMAR_MAX_TEXTO bytes) with ESC E `negrito` and
 * ESC M `fonte` (CODES), then LF. */
QUILLMAR_API int ImprimeTexto(const char* texto, int posicao, int fonte, int espaco, int negrito);
#if QUILLMAR_EARLIER_BUILD
/* 1.0.0.0: prints `texto` (at most 8174 bytes) in the print mode of
 * `formato` (ESC !), then ESC M `fonte`, which overrides the font of the
 * mode, then LF. */
QUILLMAR_API int ImprimeTxFormatado(const char* texto, int posicao, int fonte, int espaco,
                                    int formato);
#else
/* Prints `texto` (at most QUILLMAR_MAX_TEXTO_LF bytes) with ESC E `negrito`
 * and ESC M `fonte`, then ESC d `linhas`: prints the line and feeds `linhas`
 * lines (its low 8 bits, 0 to 255), with no LF. */
QUILLMAR_API int ImprimeTextoLF(const char* texto, int posicao, int fonte, int espaco, int negrito,
                                int linhas);
/* Prints `texto` (at most QUILLMAR_MAX_TEXTO_180 bytes) upside-down: ESC E
 * `negrito`, ESC M `fonte`, ESC { 1, the text, LF. */
QUILLMAR_API int ImprimeTexto180(const char* texto, int posicao, int fonte, int espaco,
                                 int negrito);
/* Prints `texto` (at most QUILLMAR_MAX_TEXTO bytes) white on black: ESC M
 * `fonte`, GS B 1, the text, LF. No emphasis argument. */
QUILLMAR_API int ImprimeTextoInvertido(const char* texto, int posicao, int fonte, int espaco);
/* Prints `texto` (at most QUILLMAR_MAX_TX_FORMATADO bytes) in the print mode
 * of `formato` (ESC !, CODES), which alone chooses the font; then LF. The
 * third argument is the line spacing: there is no font argument (1.0.0.0
 * has one, before `espaco`). */
QUILLMAR_API int ImprimeTxFormatado(const char* texto, int posicao, int espaco, int formato);
#endif

/* ---- Linear barcodes -------------------------------------------------------
 * Both send ESC @, ESC a (posicao), GS w (largura), GS h (altura), GS H
 * (leitura), then GS k with the symbology of `tipo` (CODES) and the data,
 * unchecked: no check digit and no code-set selector are added (CODE128
 * data begins with "{A", "{B" or "{C"), and the printer judges the data. */

/* The form of GS k whose data ends with a NUL: GS k m, data, 00, LF. At most
 * QUILLMAR_MAX_CODIGO_BARRAS bytes of data. */
QUILLMAR_API int ImprimeCodigoBarras(int posicao, int tipo, int altura, int largura, int leitura,
                                     const char* texto);
/* The form of GS k with a length byte: GS k m n, data, LF. At most
 * QUILLMAR_MAX_CODIGO_BARRAS_C bytes of data.
 * 1.0.0.0: `tipo` 2 and 3 give EAN-8 and EAN-13, and the line "Tamanho strlen
 * a: N" (N the data's length) goes to standard output before the frame. */
QUILLMAR_API int ImprimeCodigoBarras_C(int posicao, int tipo, int altura, int largura, int leitura,
                                       const char* texto);

/* ---- Code 128, code set C --------------------------------------------------
 * A number of 44 digits as 22 pairs, given as 22 comma-separated numbers 0
 * to 99 ("10,11,...,31"), read as ComandoTx reads its list: each number goes
 * out as its low 8 bits, a missing number as 0, numbers after the 22nd are
 * ignored; more than QUILLMAR_MAX_NUMEROS pieces or a null pointer are
 * refused. The list is split in place. No human-readable digits (GS H 0). */

#if QUILLMAR_EARLIER_BUILD
/* 1.0.0.0: one symbol of 22 pairs, module width 2, bar height 50 dots, no
 * justification. */
QUILLMAR_API int ImprimeCode128C(char* pares);
#else
/* One symbol of 22 pairs: ESC @, ESC a (posicao), GS w 2, GS h (altura),
 * GS H 0, GS k 73 24 "{C" and the 22 bytes, CR LF. */
QUILLMAR_API int ImprimeCode128C(char* pares, int posicao, int altura);
#endif
/* Two symbols one below the other, the first 11 pairs and the last 11, in
 * two frames, with module width `largura`: each ESC @, ESC a, GS w, GS h,
 * GS H 0, GS k 73 15 "{B{C" and 11 bytes, CR LF. The second frame is tried
 * even when the first failed; the result is 1 only when both left whole.
 * 1.0.0.0: writes "Parte 1:" to standard output before the frames. */
QUILLMAR_API int ImprimeCode128_C(char* pares, int posicao, int altura, int largura);

/* ---- QR code, PDF417, DataMatrix -------------------------------------------
 * The data goes out unchecked against the symbol's capacity: the printer
 * judges it. Method 1 (_M1) uses the QR functions of GS ( k; method 2 (_M2)
 * the two-dimensional symbol pair GS Z t / ESC Z p1 p2 p3 nL nH data, after
 * which nothing follows, not even a line feed. */

#if QUILLMAR_EARLIER_BUILD
/* 1.0.0.0: the frame of ImprimeQRCODE_M1 under its earlier name. */
QUILLMAR_API int ImprimeCodigoQRCODE(int posicao, int modelo, int tamanho, int nivel,
                                     const char* texto);
#else
/* A QR code through GS ( k: ESC @, ESC a, select model `modelo`, module size
 * `tamanho`, error correction `nivel` (CODES), store the data, print it, two
 * zero bytes, LF. At most QUILLMAR_MAX_QRCODE_M1 bytes of data. */
QUILLMAR_API int ImprimeQRCODE_M1(int posicao, int modelo, int tamanho, int nivel,
                                  const char* texto);
/* A QR code through GS Z 2 / ESC Z `modelo` `nivel` `tamanho` (the level as
 * the letters L M Q H). At most QUILLMAR_MAX_SIMBOLO_M2 bytes of data. */
QUILLMAR_API int ImprimeQRCODE_M2(int posicao, int modelo, int tamanho, int nivel,
                                  const char* texto);
/* A PDF417 symbol through GS Z 0 / ESC Z `colunas` `nivel` `relacao` (the
 * level before the ratio). At most QUILLMAR_MAX_SIMBOLO_M2 bytes of data. */
QUILLMAR_API int ImprimePDF417_M2(int posicao, int colunas, int relacao, int nivel,
                                  const char* texto);
/* A DataMatrix symbol through GS Z 1 / ESC Z `altura` `largura` `tamanho`.
 * At most QUILLMAR_MAX_SIMBOLO_M2 bytes of data. */
QUILLMAR_API int ImprimeDataMatrix_M2(int posicao, int altura, int largura, int tamanho,
                                      const char* texto);
#endif

#ifdef __cplusplus
}
#endif

/* Linking against the other build fails at link time. Each program that
 * includes this header holds the address of one call that only the build it
 * was compiled for has (1.2.0.0: Le_VersaoDLL; 1.0.0.0: ImprimeCodigoQRCODE),
 * kept through --gc-sections, in a section whose name says what it needs.
 * Linked against the other build's library, the linker stops with, e.g.:
 *   probe.c:(quillmar.h_1.0_needs_libQuillmar.so.1.0+0x0): undefined
 *   reference to `ImprimeCodigoQRCODE'
 * (ELF only; define QUILLMAR_NO_LINK_CHECK to leave it out, e.g. in a program
 * that loads the library with dlopen and uses this header for the types.) */
#if !defined(QUILLMAR_BUILDING) && !defined(QUILLMAR_NO_LINK_CHECK) && defined(__ELF__) && \
    defined(__GNUC__)
#if defined(__has_attribute)
#if __has_attribute(retain)
#define QUILLMAR_LINK_CHECK_RETAIN __attribute__((retain))
#endif
#endif
#ifndef QUILLMAR_LINK_CHECK_RETAIN
#define QUILLMAR_LINK_CHECK_RETAIN
#endif
#if QUILLMAR_EARLIER_BUILD
static int (*quillmar_h_link_check)(int, int, int, int, const char*)
    __attribute__((used)) QUILLMAR_LINK_CHECK_RETAIN
    __attribute__((section("quillmar.h_1.0_needs_libQuillmar.so.1.0"))) = ImprimeCodigoQRCODE;
#else
static const char* (*quillmar_h_link_check)(void)__attribute__((used)) QUILLMAR_LINK_CHECK_RETAIN
    __attribute__((section("quillmar.h_1.2_needs_libQuillmar.so.1.2"))) = Le_VersaoDLL;
#endif
#undef QUILLMAR_LINK_CHECK_RETAIN
#endif

#endif /* QUILLMAR_H */
