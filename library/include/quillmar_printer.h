/* quillmar_printer.h: printer objects for ESC/POS receipt printers, for C and
 * C++.
 *
 * Where quillmar.h holds one connection per process and sends every call at
 * once, this interface gives each printer an object of its own: any number
 * of them per process and per thread, each with its own connection, lock,
 * trace lines and reason for its last failure. A receipt can be built as one
 * job and written in one go, its delivery confirmed by the printer.
 *
 *   qm_printer *p;
 *   if (qm_open(&p, "tcp:printer.local:9100", "model=RQ41-A") != 0) {
 *     fprintf(stderr, "%s\n", qm_error(NULL));
 *     return 1;
 *   }
 *   qm_begin(p);
 *   qm_style(p, "align=center,bold=1,width=2,height=2");
 *   qm_text(p, "Café Nação\n");
 *   qm_style(p, "reset");
 *   qm_text(p, "1 x espresso          2,50\n");
 *   qm_cut(p, 1);
 *   if (qm_end(p, 1) != 0) fprintf(stderr, "%s\n", qm_error(p));
 *   qm_close(p);
 *
 * RESULTS
 *
 *   Every int-returning call returns 0 on success and a negative QM_E* code
 *   on failure; qm_error(p) then gives the reason in words, with the path,
 *   address or limit involved ("tcp:192.0.2.10:9100: the printer closed the
 *   connection", "text of 5000000 bytes refused: a job holds at most
 *   4194304").
 *   A call on a NULL or closed printer returns QM_ENOTOPEN and never
 *   crashes. A failed call sends nothing, or, for a write that fails
 *   part-way, says how many bytes went out. Once the connection has failed
 *   (the printer closed or reset it, a write timed out), every later call
 *   that needs it gives that fault's code again (QM_ECLOSED, QM_ETIMEDOUT,
 *   ...) and its words, "the connection failed earlier: ...", until the
 *   printer is closed and opened again.
 *
 * TARGETS (qm_open's `target`, the same strings as the quillmar command's
 * QUILLMAR_PRINTER)
 *
 *   tcp:HOST[:PORT]   a name, a dotted IPv4 address or [IPv6]; port 9100
 *                     when none is given
 *   serial:PATH       a serial line (/dev/ttyUSB0; on Windows COM3), opened
 *                     for this process alone and set raw, 8N1
 *   file:PATH         a printer-class node (/dev/usb/lp0, /dev/lp0),
 *                     /dev/null, or a capture file, created if missing (but
 *                     never under /dev) and appended to
 *   memory:           no device: the bytes are collected (qm_memory) and
 *                     status is answered from the option reply=
 *   usb:VENDOR:PRODUCT[:SERIAL]  the USB printer of that identity (hex ids,
 *                     usb:04b8:0202, and its serial number where several
 *                     alike are plugged in), whatever node it is on now:
 *                     found through qm_list_devices and opened as its
 *                     file: node (or serial: port, for a printer that is a
 *                     USB serial device). None present is QM_EOPEN; several
 *                     without a serial that tells them apart are QM_EINVAL,
 *                     with the targets of each in the reason
 *
 * OPTIONS (a string of key=value pairs separated by commas; NULL or "" for
 * none). An unknown key or a bad value is refused with its name in the
 * reason.
 *
 *   model=NAME        a printer model (RQ41-A, RQ50, RQ12-F, RQ41-H, ...):
 *                     sets the profile for the kind of target; or a model
 *                     of the printer database (TM-T88V, TM-T20II, SRP-S300,
 *                     NT-5890K, ..., listed by qm_model_facts_at): its code
 *                     tables by its own ESC t numbers, its paper and
 *                     columns (paper= overrides them), and its features: a
 *                     model without a cutter refuses qm_cut (QM_ENOSUPPORT,
 *                     nothing sent), one with a single kind of cut makes
 *                     that one; a model without QR, GS k or PDF417 gets
 *                     qm_qr's, qm_barcode's or qm_pdf417's symbol drawn as
 *                     a raster picture (and one with neither QR nor PDF417
 *                     qm_datamatrix's), refused with QM_ENOSUPPORT where it
 *                     has no raster pictures either; qm_image and qm_drawer
 *                     on a model without the command fail with
 *                     QM_ENOSUPPORT and send nothing. Names match
 *                     without regard to case.
 *   model=auto        asks the printer who it is once connected (GS I, see
 *                     qm_identify) and takes the database model it names;
 *                     a printer that does not answer within the reply
 *                     deadline, or names a model the database lacks, keeps
 *                     profile 0 (qm_identify's `why` says which and why)
 *   profile=N         the model profile 0 to 3, as quillmar.h's modelo
 *                     (default 0)
 *   paper=80|58       paper width in mm (576 or 384 dots; default 80)
 *   baud=N            serial speed (default: the profile's, 115200 or 9600)
 *   flow=none|rtscts|xonxoff   serial flow control (default none)
 *   timeout=MS        the connect and status-reply deadline (default 3000
 *                     and 2000; a tcp: name's lookup is within the connect
 *                     deadline, QM_ETIMEDOUT when it is not done by then);
 *                     a write of n bytes waits at most MS (default
 *                     1000) plus twice the time n bytes take at the
 *                     connection's slowest (a serial line's speed; 8 KiB/s
 *                     otherwise)
 *   reply=HEX         memory: the bytes a status query is answered with, in
 *                     order DLE EOT 1, 2, 4 (default "16 12 12": online, no
 *                     cause, paper present); "none": no reply
 *   text=printer-only|draw|auto  (default auto) how text no code table
 *                     holds is printed (see qm_text)
 *   double-byte=gb18030|big5|shift_jis|euc-kr|none  the printer's
 *                     double-byte mode (FS &) for Chinese, Japanese and
 *                     Korean, where its profile names none
 *
 * JOBS
 *
 *   Outside a job each call goes out at once, one write per call. Between
 *   qm_begin and qm_end everything is built into one buffer in memory and
 *   goes out in one write at qm_end; a job larger than QM_JOB_MAX bytes is
 *   refused whole (the call that would outgrow it fails, and qm_end sends
 *   nothing). qm_end with `confirm` follows the job with a status query and
 *   succeeds only when the printer answered it, which means every byte of
 *   the job reached it (a printer answers in order), and the answer says it
 *   can print them (QM_ENOTREADY, with the state in words, otherwise).
 *
 * THREADS
 *
 *   Calls on different printers never wait for each other. Calls on one
 *   printer from several threads are serialised by its lock; a job belongs
 *   to its printer, not to a thread.
 *
 * STYLES
 *
 *   Styles stay until changed: no call resets the printer's modes except
 *   qm_style(p, "reset") (ESC @). Text is UTF-8 and goes out in the code
 *   tables of the printer's profile, each selected with ESC t where the text
 *   needs it; what no table holds goes through the profile's double-byte
 *   mode or is drawn, and only with text=printer-only (or in the Windows
 *   DLL) is it one "?" (see qm_text). No line feed is added: "\n" feeds a
 *   line.
 */

#ifndef QUILLMAR_PRINTER_H
#define QUILLMAR_PRINTER_H

#include <stddef.h>

#if defined(QUILLMAR_BUILDING) && defined(_WIN32) && !QUILLMAR_EARLIER_BUILD
#define QM_API __declspec(dllexport)
#elif defined(QUILLMAR_BUILDING) && !defined(_WIN32)
#define QM_API __attribute__((visibility("default")))
#else
#define QM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Failure codes: every call returns 0 or one of these. */
enum {
  QM_OK = 0,
  QM_EINVAL = -1,      /* refused input: a bad target, option, argument or text */
  QM_ENOTOPEN = -2,    /* a NULL or closed printer */
  QM_EOPEN = -3,       /* the target could not be opened or connected */
  QM_ETIMEDOUT = -4,   /* a write or a reply did not finish within its deadline */
  QM_ECLOSED = -5,     /* the printer closed the connection (idle limit, reset) */
  QM_ENOREPLY = -6,    /* no status reply (silence, the end of a file, no request) */
  QM_EBUSY = -7,       /* held by another process, or a job is open already */
  QM_EIO = -8,         /* any other failure of the system or the line */
  QM_ETOOBIG = -9,     /* more than a job or a command holds */
  QM_ENOMEM = -10,     /* out of memory */
  QM_ENOSUPPORT = -11, /* the printer's profile has no such command */
  QM_ESTATE = -12,     /* the call does not fit the state (qm_end without qm_begin) */
  QM_ENOTREADY = -13   /* the printer answered, but cannot print: offline, cover open,
                          paper out or in an error state (qm_end with confirm) */
};

/* The most bytes one job (or one call outside a job) holds. */
#define QM_JOB_MAX (4u * 1024u * 1024u)

typedef struct qm_printer qm_printer;

/* What qm_status fills in. Each flag is 1 (yes), 0 (no) or -1 (the printer's
 * profile has no request that tells). */
typedef struct qm_state {
  int online;           /* DLE EOT 1 bit 3 clear */
  int cover_open;       /* DLE EOT 2 bit 2 */
  int paper_out;        /* DLE EOT 2 bit 5, or DLE EOT 4 bits 5 and 6 */
  int paper_near_end;   /* DLE EOT 4 bits 2 and 3 */
  int drawer_open;      /* DLE EOT 1 bit 2 low (the drawer signal) */
  int error;            /* DLE EOT 2 bit 6: an error state */
  unsigned char raw[4]; /* the reply bytes, in the order asked */
  int raw_count;        /* how many of raw[] the printer answered */
} qm_state;

/* Opens the printer `target` (TARGETS) with `options` (OPTIONS). On success
 * *out is a printer object to pass to the other calls and to release with
 * qm_close. On failure *out is NULL and qm_error(NULL) says why (on this
 * thread). Connects within the timeout; never waits without bound.
 * Returns QM_EINVAL (bad target or option), QM_EOPEN, QM_EBUSY (held by
 * another process), QM_ETIMEDOUT, QM_ENOMEM. */
QM_API int qm_open(qm_printer** out, const char* target, const char* options);

/* The numbers qm_open's option `key` takes ("profile", "baud",
 * "timeout"), in *lo and *hi (either may be NULL): 0, or QM_EINVAL for a key
 * that takes no number. */
QM_API int qm_option_range(const char* key, long* lo, long* hi);

/* What an option's value is (qm_option_info's kind). */
enum {
  QM_OPTION_INTEGER = 0, /* a whole decimal number from lo to hi */
  QM_OPTION_WORD = 1,    /* one of words */
  QM_OPTION_FLAG = 2,    /* the key alone, or =0/1 (off/on, no/yes, false/true) */
  QM_OPTION_TEXT = 3     /* text the call reads itself (model=, reply=) */
};

/* One option of a call, as qm_option_at gives it. The strings stay valid
 * for the life of the library. */
typedef struct qm_option_info {
  const char* call;          /* the call that takes it: "qm_qr" */
  const char* key;           /* "size" */
  int kind;                  /* QM_OPTION_INTEGER, _WORD, _FLAG or _TEXT */
  long lo, hi;               /* an integer's range; hi 0 where the limit is
                                the paper's width in dots (qm_image's width) */
  const char* words;         /* a word option's words, "|" between them and a
                                word's other spellings after "/"
                                ("left|center/centre|right"); an integer's
                                word besides numbers ("default"); or "" */
  const char* default_value; /* the default in words: "4", "M", "the profile's" */
  const char* meaning;       /* one line */
} qm_option_info;

/* The option at `index` (0, 1, ...) of the call named `call` ("qm_open",
 * "qm_style", "qm_image", "qm_store_logos", "qm_logo", "qm_barcode" (also
 * qm_barcode_data's), "qm_qr", "qm_pdf417", "qm_datamatrix",
 * "qm_status_ask"), or with `call` NULL of every call in turn, into *out:
 * the same table the call reads its options with. QM_OK, or QM_EINVAL past
 * the last option, for a call that takes none, or a NULL out (QM_ENOMEM
 * when the defaults' texts, made on the first call, find no memory). */
QM_API int qm_option_at(const char* call, int index, qm_option_info* out);

/* Closes the connection and frees the object; a job still open is dropped
 * unsent. NULL is ignored. */
QM_API void qm_close(qm_printer* p);

/* The reason for the printer's last failure, in words; "" when its last
 * call succeeded. With NULL: the reason for the last failed qm_open (or
 * qm_list_devices) on this thread. Safe from any thread: the reason is read
 * under the printer's lock into the calling thread's own copy, which stays
 * valid until that thread's next qm_error on the same printer, or qm_close
 * (with NULL: until the next qm_open or qm_list_devices on this thread). */
QM_API const char* qm_error(const qm_printer* p);

/* Prints UTF-8 text in the current styles. No line feed is added. The
 * text is split into runs that one of the profile's code tables holds, each
 * sent after its ESC t where the table in force does not hold it; the table
 * in force is kept while it holds the next character, and where another is
 * needed the one that holds the text farthest is chosen, so that switches
 * are few. The table in force is remembered across calls until ESC @.
 * What no table holds goes through the profile's double-byte mode, if it
 * has one (FS &), or is drawn (HarfBuzz, FriBidi, FreeType; a 24-dot bit
 * image in the line, as wide as the width in force): right-to-left lines
 * (Hebrew, Arabic) are drawn whole, since printers lay text out left to
 * right only; where no font holds them (or with text=printer-only, or in
 * the Windows DLL) they go out in visual order through a code table that
 * holds them. With text=printer-only, or in the Windows DLL (which draws
 * nothing), each character no table holds is one "?". So is each invalid UTF-8 byte
 * and each control character other than LF, CR and HT; look-alikes are
 * never swapped in. The call succeeds, and qm_error says which characters
 * and why. QM_EINVAL for NULL text; QM_ETOOBIG for more than a job holds. */
QM_API int qm_text(qm_printer* p, const char* utf8);

/* Sends bytes unchanged (NUL bytes included). */
QM_API int qm_raw(qm_printer* p, const void* bytes, size_t n);

/* Feeds the paper to the cutter and cuts it: GS V 65 0 (a full cut), or
 * GS V 66 0 (a partial cut) when `partial` is set. */
QM_API int qm_cut(qm_printer* p, int partial);

/* Feeds `lines` lines (ESC d n, 0 to 255). */
QM_API int qm_feed(qm_printer* p, int lines);

/* Changes the text styles; those not named stay as they are. Keys:
 *   reset           ESC @: every mode to its power-on value
 *   bold=0|1, underline=0|1|2, font=a|b, align=left|center|right,
 *   width=1..8, height=1..8, reverse=0|1 (white on black),
 *   upside_down=0|1, spacing=N (line spacing in dots, 0..255; "default")
 * Only what changes is sent. */
QM_API int qm_style(qm_printer* p, const char* options);

/* Prints a picture of 8-bit grey pixels (0 black, 255 white), `stride`
 * bytes from one row to the next. Options:
 *   dither=floyd|threshold|ordered  (default floyd), threshold=0..255
 *   width=N   scale to N dots wide (height in proportion); fit: scale down
 *             to the paper when wider; no scaling otherwise
 *   align=left|center|right (default: the current alignment)
 * A picture wider than the paper (after scaling) is refused. Goes out as
 * GS v 0 bands no taller than the profile's largest band. */
QM_API int qm_image(qm_printer* p, const unsigned char* gray, int width, int height, int stride,
                    const char* options);

/* A grey picture as qm_image takes it. */
typedef struct qm_picture {
  const unsigned char* gray;
  int width, height, stride;
} qm_picture;

/* Defines the printer's stored images 1..count in one FS q command, each
 * picture scaled and dithered (width=, fit, dither= and threshold= as
 * qm_image) and padded with
 * white to whole bytes; every image stored before is replaced. The printer
 * writes them to its flash memory: for occasional set-up, not per receipt.
 * 1 to 255 pictures; QM_ETOOBIG when one is larger than FS q defines
 * (8184 x 2304 dots). */
QM_API int qm_store_logos(qm_printer* p, const qm_picture* pictures, int count,
                          const char* options);

/* Prints stored image `number` (FS p n m). Options: mode=normal|
 * double-width|double-height|quadruple, align=. */
QM_API int qm_logo(qm_printer* p, int number, const char* options);

/* Prints the printer's self-test page (DC2 T, as ImprimeAutoTeste). */
QM_API int qm_self_test(qm_printer* p);

/* Prints a linear barcode. `symbology`: upc-a, upc-e, ean13, ean8, code39,
 * itf, codabar, code93, code128. Options: height=1..255 dots (default 80),
 * width=2..6 (module width, default 3), hri=none|above|below|both (default
 * below), align=. The data is checked against the symbology (digits and
 * lengths for UPC/EAN/ITF, the character set of the others) and refused
 * with the reason when it does not fit. On a database model without GS k
 * the barcode is drawn (zint) as a raster picture of the same module width
 * and bar height, with quiet zones and zint's text where hri= asks; refused
 * when wider than the paper, for Code 128's function characters ({1 to {4),
 * and with QM_ENOSUPPORT where the build cannot draw (Windows). */
QM_API int qm_barcode(qm_printer* p, const char* symbology, const char* data, const char* options);

/* Like qm_barcode, with `n` bytes of data that may hold NUL bytes (Code 128
 * code set C: "{C" and one byte 0 to 99 per pair of digits). At most 255. */
QM_API int qm_barcode_data(qm_printer* p, const char* symbology, const void* data, size_t n,
                           const char* options);

/* Prints a QR code, through the QR functions of GS ( k, or with
 * dialect=escz through GS Z 2 / ESC Z (as quillmar.h's ImprimeQRCODE_M2).
 * Options: size=1..16 (module size, default 4), level=L|M|Q|H (default M),
 * model=1|2 (default 2), dialect=gs|escz, align=. At most 7089 bytes of
 * data. */
QM_API int qm_qr(qm_printer* p, const char* data, size_t n, const char* options);

/* Prints a PDF417 symbol through GS Z 0 / ESC Z columns level ratio.
 * Options: columns=1..30 (default 4), ratio=1..6 (default 3), level=0..8
 * (default 2), align=. At most 65535 bytes of data. On a database model
 * without PDF417 it is drawn as a raster picture, 2 dots a module and
 * ratio= times that a row. */
QM_API int qm_pdf417(qm_printer* p, const void* data, size_t n, const char* options);

/* Prints a DataMatrix symbol through GS Z 1 / ESC Z height width size.
 * Options: height=0..144, width=0..144 (0: as the data needs), size=1..7
 * (module size, default 3), align=. At most 65535 bytes of data. On a
 * database model with neither QR nor PDF417 it is drawn as a raster
 * picture. */
QM_API int qm_datamatrix(qm_printer* p, const void* data, size_t n, const char* options);

/* Opens the cash drawer: ESC p on pin 2 (`pin` 0) or pin 5 (`pin` 1). */
QM_API int qm_drawer(qm_printer* p, int pin);

/* Starts a job: later calls are built into one buffer until qm_end.
 * QM_EBUSY when a job is open already. */
QM_API int qm_begin(qm_printer* p);

/* Sends the job in one write; with `confirm` then asks the printer's status
 * and succeeds only when it answered (QM_ENOREPLY otherwise) and the answer
 * says it can print: a printer that is offline (DLE EOT 1 bit 3), or out of
 * paper (ESC v bits 2 and 3, on profiles that ask it), has the job but will
 * not print it, and gives QM_ENOTREADY with the state in words ("offline:
 * cover open", "paper out"); the cause of an offline printer is asked with
 * DLE EOT 2 and 4. So "confirmed" means the printer holds every byte of the
 * job and said, after it, that it was ready to print. The reply,
 * which comes after the job, is waited for the status-reply deadline plus
 * the time the job may take at the connection's slowest (as its write). The
 * job is ended whatever the result. QM_ESTATE without qm_begin. */
QM_API int qm_end(qm_printer* p, int confirm);

/* Drops an open job unsent. QM_ESTATE without qm_begin. */
QM_API int qm_abort(qm_printer* p);

/* Asks the printer's status (DLE EOT 1, 2 and 4, or what its profile has)
 * and fills in *out. Stale input is discarded first. A printer that does
 * not answer is QM_ENOREPLY with the reason, never a made-up state; the
 * flags it has no request for are -1. Inside a job: QM_ESTATE. */
QM_API int qm_status(qm_printer* p, qm_state* out);

/* qm_status with `options`:
 *   ask=profile     the profile's requests, as qm_status (the default)
 *   ask=real-time   DLE EOT 1, 2 and 4 whatever the profile asks, which tell
 *                   offline, cover open, paper out and paper near its end
 *                   apart (ESC v, profile 2's request, tells paper only)
 * Results as qm_status; QM_EINVAL for another option. */
QM_API int qm_status_ask(qm_printer* p, qm_state* out, const char* options);

/* Reads status replies a program got itself (through a device of its own,
 * say) into *out, as qm_status reads them. `kind` names the requests they
 * answer, in order:
 *   "real-time"     DLE EOT 1, 2 and 4 (the default, for NULL): 1 to 3 replies
 *   "paper-sensor"  ESC v 1 (profile 2's request): 1 reply
 * raw[] and raw_count hold the replies; each flag a reply tells is 0 or 1,
 * the others -1 (a DLE EOT 2 or 4 reply that is no status byte tells
 * nothing). Returns 0; QM_ENOREPLY with no reply, or a DLE EOT 1 reply that
 * is no status byte (bits 1 and 4 set, 0 and 7 clear), every flag -1;
 * QM_EINVAL for a NULL out, NULL replies with n > 0, another kind, or more
 * replies than the kind has. Needs no printer; safe from any thread. */
QM_API int qm_state_from_replies(const unsigned char* replies, size_t n, const char* kind,
                                 qm_state* out);

/* The bytes a memory: printer has collected so far, and their number in *n.
 * NULL (and *n 0) for other targets. Valid until the next call on p. */
QM_API const unsigned char* qm_memory(qm_printer* p, size_t* n);

/* Forgets what a memory: printer has collected. */
QM_API int qm_memory_clear(qm_printer* p);

/* The printer's paper width in dots and the characters per line in font A
 * and font B, from its profile. Any pointer may be NULL. */
QM_API int qm_paper(qm_printer* p, int* dots, int* columns_a, int* columns_b);

/* The model profile (0 to 3) of a printer model's name for a kind of
 * connection ("serial", "tcp"); -1 for an unknown name. With `name` NULL,
 * the name of the model at `index` (0, 1, ...), or NULL past the last. */
QM_API int qm_model_profile(const char* name, const char* kind);
QM_API const char* qm_model_name(int index);

/* The facts of the printer database's model at `index` (0, 1, ...), for
 * model=NAME. The strings stay valid for the life of the library. */
typedef struct qm_model_facts {
  const char* name;   /* what model= takes, e.g. "TM-T88V" */
  const char* vendor; /* "Epson" */
  const char* title;  /* the model's own name */
  int paper_dots;     /* the width printed on; 0 where the database has none */
  int paper_mm10;     /* paper width in tenths of a millimetre; 0 unknown */
  int columns_a;      /* characters per line, font A and font B (0: no B) */
  int columns_b;
  const char* features;    /* "cut partial-cut qr pdf417 ..." */
  const char* code_tables; /* "0:PC437 2:PC850 16:Windows-1252 ...": its own
                              ESC t n, and the table */
} qm_model_facts;

/* QM_OK with *out filled, or QM_EINVAL for an index past the last or a NULL
 * out. */
QM_API int qm_model_facts_at(int index, qm_model_facts* out);

/* Who the printer says it is. */
typedef struct qm_identity {
  char maker[64];    /* GS I 66's answer ("Epson"), "" when none */
  char model[64];    /* GS I 67's ("TM-T88V") */
  char firmware[64]; /* GS I 65's */
  char match[64];    /* the database model that matches, "" when none */
  char reason[256];  /* what the printer said and what matched, or why not */
  char chosen[64];   /* what this printer object prints with: "model TSP600",
                        "profile 0" */
  char why[256];     /* why: "model=TSP600 given", or model=auto's finding */
} qm_identity;

/* Asks the printer GS I 66, 67 and 65 (maker, model, firmware), each within
 * the status-reply deadline, and matches the printer database; does not
 * change the profile in use (model=auto of qm_open does that). QM_OK with
 * *out filled (match "" when the database lacks the model); QM_ENOREPLY
 * when the printer does not answer (chosen, why and reason filled);
 * QM_ESTATE inside a job; QM_EINVAL for a NULL out. */
QM_API int qm_identify(qm_printer* p, qm_identity* out);

/* The library's version, "1.2.0.0": static text, the same as quillmar.h's
 * Le_VersaoDLL gives in this build. */
QM_API const char* qm_version(void);

/* The library's version in numbers (1, 2, 0, 0); any pointer may be NULL. */
QM_API void qm_version_parts(int* major, int* minor, int* patch, int* tweak);

/* A printer node or serial port present on this system, as qm_list_devices
 * gives it. Strings are NUL-terminated, "" where not known. */
typedef struct qm_device {
  char target[512];      /* what qm_open takes: "file:/dev/usb/lp0",
                            "serial:/dev/ttyUSB0" ("serial:COM3" on Windows) */
  char path[512];        /* the node or port alone: "/dev/usb/lp0", "COM3";
                            a network printer's "192.0.2.10:9100" */
  char usb_target[256];  /* the same printer by its USB identity,
                            "usb:04b8:0202:SERIAL" (without the serial where
                            it has none): the name it keeps on another port;
                            "" where no USB device is known behind it */
  char kind[8];          /* "node" (a printer-class node: /dev/usb/lp*, /dev/lp*),
                            "serial" (a serial port) or "network" (a printer
                            announced over DNS-SD, with network=) */
  char description[384]; /* "USB printer EPSON TM-T20II (04b8:0e28) on /dev/usb/lp0" */
  int vendor_id;         /* USB idVendor and idProduct, 0 where unknown */
  int product_id;
  char serial[128];       /* the USB serial number */
  char manufacturer[128]; /* the USB manufacturer and product names */
  char product[128];
  int can_open;     /* 1: it opened (for a moment), as qm_open opens it;
                       0: it did not, `reason` says why and what to do;
                       -1: not tried (check=0) */
  char reason[512]; /* "Permission denied: it belongs to group lp: add
                       yourself to it (sudo usermod -aG lp $USER, then log
                       in again)"; with can_open 1 a remark or "" ("it
                       opens for writing only: ...") */
} qm_device;

/* Lists the printer nodes and serial ports present, into out[0] to
 * out[cap - 1]: printer-class nodes first (/dev/usb/lp*, with the USB
 * identity sysfs gives, then /dev/lp*), then serial ports (/dev/ttyUSB*,
 * /dev/ttyACM*, and the /dev/ttyS* that have a port behind them; on Windows
 * the COM ports QueryDosDeviceW names), each kind in natural order (ttyUSB2
 * before ttyUSB10). Each is opened for a moment, nothing sent, and closed,
 * to tell whether it can be used; qm_open's reason for a node under /dev
 * that it cannot open has the same words. Options:
 *   kind=all|node|serial   which to list (default all; node or serial: that
 *                          kind alone, without network printers)
 *   check=1|0              0: open none of them (can_open -1)
 *   network=MS             also the printers announced over DNS-SD as
 *                          _pdl-datastream._tcp (target tcp:ADDRESS:PORT) or
 *                          _printer._tcp (LPD: target tcp:ADDRESS, port 9100,
 *                          where receipt printers take raw jobs), each address
 *                          once, after the rest and in order of name: browsed
 *                          for at most MS ms (0 to 30000; 0, the default: not
 *                          at all) through the Avahi daemon, whose client
 *                          library (libavahi-client3) is loaded then;
 *                          QM_EOPEN with the reason when Avahi is not there
 *                          (and on Windows). Network printers are not
 *                          connected to (can_open -1).
 * Returns how many are present (more than cap when out holds only some; out
 * may be NULL with cap 0 to count them), or QM_EINVAL for a bad option or a
 * negative cap (qm_error(NULL) says why), QM_ENOMEM. The environment
 * variable QUILLMAR_DEVICE_ROOT, for tests only, looks for /dev and /sys
 * under the directory it names. */
QM_API int qm_list_devices(qm_device* out, int cap, const char* options);

/* The IEEE 1284 device ID of the USB printer behind a target, as the
 * system's printer driver read it from the printer when it was plugged in
 * (Linux: sysfs's ieee1284_id of a /dev/usb/lp* node; nothing is sent to the
 * printer): "MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;CLS:PRINTER;". `target` is a
 * node's file: target (file:/dev/usb/lp0) or a usb: target, found as qm_open
 * finds it. Writes at most `cap` bytes including the final NUL (out may be
 * NULL with cap 0). Returns the ID's length (as snprintf does); 0 where none
 * is known (a node that is not a USB printer's, a capture file, a printer
 * that gave none; any file: target on Windows); QM_EINVAL for a NULL target, another
 * kind of target, a malformed usb: target or one that several printers
 * match, QM_EOPEN for a usb: target that none matches (qm_error(NULL) says
 * why, in qm_open's words), QM_ENOMEM. QUILLMAR_DEVICE_ROOT applies as for
 * qm_list_devices. */
QM_API int qm_device_id(const char* target, char* out, size_t cap);

/* Converts UTF-8 text into the Windows-1252 bytes quillmar.h's text calls
 * take, one "?" per character that code page cannot hold. Writes at most
 * `cap` bytes including the final NUL. Returns the length of the whole
 * conversion (as snprintf does), or QM_EINVAL for NULL input. */
QM_API int qm_to_printer_text(const char* utf8, char* out, size_t cap);

/* LAYOUT IN COLUMNS
 *
 * qm_row, qm_columns and qm_rule lay text out in the paper's columns: those
 * of the font in force (qm_paper's columns_a or columns_b; font= of
 * qm_style), each `dots / columns` dots wide. Text is UTF-8 and counted as
 * the printer prints it: a character of a code table takes one column, a
 * double-byte character (FS &) two, a drawn run its width in dots rounded up
 * to whole columns, and at width=2 (or more, qm_style) every character counts
 * two (or more) columns. Each call starts at the left margin, whatever the
 * alignment in force (which it leaves as it was), prints whole lines, each
 * ended with LF, in the styles in force, and is one write (or part of the
 * job): what does not fit is refused whole, nothing sent. Text without a
 * line feed before such a call ends up at the start of its first line. */

/* A cell's alignment and what happens to a text wider than its cell. */
enum { QM_ALIGN_LEFT = 0, QM_ALIGN_CENTER = 1, QM_ALIGN_RIGHT = 2 };
enum {
  QM_CELL_WRAP = 0, /* onto more lines, at spaces; a word wider than the cell is
                       broken between characters */
  QM_CELL_CUT = 1   /* its first line only, cut between characters */
};

/* One cell of qm_row. */
typedef struct qm_cell {
  const char* text; /* UTF-8; "\n" starts a new line in the cell, HT is a space */
  int width;        /* columns, 1 or more */
  int align;        /* QM_ALIGN_LEFT, QM_ALIGN_CENTER or QM_ALIGN_RIGHT */
  int overflow;     /* QM_CELL_WRAP or QM_CELL_CUT */
} qm_cell;

/* Prints `count` cells (1 to 255) side by side, as a table row: each cell's
 * text on lines of its width (wrapped or cut), filled with spaces to its
 * width as its alignment puts them, the row as many lines tall as its
 * tallest cell. No space is put between cells: leave it in a width. With
 * double width, a column the spaces cannot fill stays empty. QM_EINVAL for
 * widths that add up to more than the line holds (the reason gives both),
 * a bad align or overflow, NULL cells or text, or a character wider alone
 * than its cell. */
QM_API int qm_row(qm_printer* p, const qm_cell* cells, int count);

/* Prints `left` at the start of a line and `right` at its end, spaces
 * between ("Total" ... "12,50"). A left text too long for the line wraps at
 * spaces, the right one staying whole on the first line, a space apart; a
 * right text too wide to leave the left one a character and a space beside
 * it (or one holding "\n") goes on lines of its own after the left one, at
 * their ends. QM_EINVAL for NULL. */
QM_API int qm_columns(qm_printer* p, const char* left, const char* right);

/* Prints a rule across the paper: `pattern` (UTF-8, "-", "=", "─", or
 * several characters, "-=") repeated as often as it fits the line whole,
 * then LF; or, with `pattern` NULL, a line `dots` tall (1 to 255) drawn
 * across the paper's width (GS v 0; QM_ENOSUPPORT on a model without raster
 * pictures). `dots` is ignored with a pattern. QM_EINVAL for an empty
 * pattern, one holding LF, CR or HT, or one wider than the line. */
QM_API int qm_rule(qm_printer* p, const char* pattern, int dots);

/* Sets the print density (darkness) `level` steps from the printer's
 * standard: -5 (lightest) to 5 (darkest), 0 the standard; GS ( K function
 * 49, which the printer keeps until ESC @ or it is switched off. Darker
 * printing wears the head sooner. Printers without a database model, the
 * database's generic ones and its Epson thermal models take it; another
 * model gives QM_ENOSUPPORT with the reason, nothing sent. QM_EINVAL for a
 * level out of range. */
QM_API int qm_density(qm_printer* p, int level);

/* Sounds the printer's buzzer `times` times (1 to 9), each beep `duration`
 * steps long (1 to 9, in the printer's own steps): ESC B n t.
 * Printers without a database model and the database's generic ones take
 * it; the database's other models (Epson, Star, ...) give QM_ENOSUPPORT
 * with the reason, nothing sent. QM_EINVAL for a count or length out of
 * range. */
QM_API int qm_buzzer(qm_printer* p, int times, int duration);

/* Prints a QR code drawn by the library (zint), module for module, as a
 * raster picture (GS v 0), whether or not the printer has a QR command:
 * `level` 0 to 3 (L, M, Q, H), `size` the module size in dots (1 to 16),
 * `align` QM_ALIGN_LEFT, _CENTER or _RIGHT, or -1 for the alignment in
 * force. QM_EINVAL for a code wider than the paper (the reason gives both
 * widths), QM_ENOSUPPORT on a model without raster pictures and in the
 * Windows DLL (which draws nothing). At most 7089 bytes of data. */
QM_API int qm_qr_picture(qm_printer* p, const char* data, size_t n, int level, int size, int align);

#ifdef __cplusplus
}
#endif

#endif /* QUILLMAR_PRINTER_H */
