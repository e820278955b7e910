/* Quillmar: ESC/POS receipt printer library.
 *
 * One printer connection per process: a serial line or a TCP connection to
 * port 9100. Every printing call builds one command frame and writes it whole;
 * a transmitting call returns its success code only when the whole frame was
 * written, 0 otherwise. Calls may come from several threads (see below).
 *
 * Texts are NUL-terminated 8-bit strings. Texts handed to the printing calls
 * are sent unchanged, already encoded for code table 16 (Windows-1252).
 *
 * Define QUILLMAR_EARLIER_BUILD to 1 to get the interface of the earlier
 * build (1.0.0.0) of the library, which ships under the same file name.
 */
/* Threads and the trace.
 *
 * Every call holds one process-wide lock for its whole length, so calls from
 * several threads never interleave their frames and each status query gets
 * its own reply.
 *
 * With QUILLMAR_TRACE set in the environment, each call writes one line:
 * "quillmar: ImprimeTexto("Hello\n", 1, 0, 0, 1) sent 24: 1b 40 ... -> 1",
 * and for a failure its reason ("-> 0: /dev/ttyUSB0: held by another
 * process"). QUILLMAR_TRACE=1 writes to standard error; any other value is a
 * file, appended to. It is read by the first call and again by every
 * AbrePortaSerial and AbreSocket.
 */

#ifndef QUILLMAR_H
#define QUILLMAR_H

#include <stddef.h>
#include <stdint.h>

#ifndef QUILLMAR_EARLIER_BUILD
#define QUILLMAR_EARLIER_BUILD 0
#endif

#if defined(QUILLMAR_BUILDING)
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
  QUILLMAR_MAX_QRCODE_M1 = 4295, /* and the earlier ImprimeCodigoQRCODE */
  QUILLMAR_MAX_SIMBOLO_M2 = 4335, /* ImprimeQRCODE_M2, ImprimePDF417_M2, ImprimeDataMatrix_M2 */
  QUILLMAR_MAX_NUMEROS = 97       /* ComandoTx, ImprimeCode128C, ImprimeCode128_C */
};

/* Connection. */
QUILLMAR_API int AbrePortaSerial(const char* porta, int modelo);
QUILLMAR_API int FechaPortaSerial(void);
QUILLMAR_API int AbreSocket(const char* endereco, int modelo);
QUILLMAR_API int FechaSocket(void);

/* Device control. */
QUILLMAR_API int AcionaGuilhotina(void);
QUILLMAR_API int Abre_Gaveta(void);
QUILLMAR_API int ImprimeAutoTeste(void);
QUILLMAR_API int ImprimeLogoNV(int numero, int posicao, int modo);

/* Status. */
QUILLMAR_API int Le_Status(void);
QUILLMAR_API int Le_Status_Gaveta(void);

/* Raw commands, helpers and version. */
QUILLMAR_API int ComandoTx(char* comando);
QUILLMAR_API int separa(char* lista, int* valores);
QUILLMAR_API unsigned char* concat(unsigned char* destino, const unsigned char* primeiro,
                                   uint64_t tamanho_primeiro, const unsigned char* segundo,
                                   uint64_t tamanho_segundo);
QUILLMAR_API int strlen1(const char* texto);
#if !QUILLMAR_EARLIER_BUILD
QUILLMAR_API const char* Le_VersaoDLL(void);
#endif

/* Text. */
QUILLMAR_API int ImprimeTexto(const char* texto, int posicao, int fonte, int espaco, int negrito);
#if QUILLMAR_EARLIER_BUILD
QUILLMAR_API int ImprimeTxFormatado(const char* texto, int posicao, int fonte, int espaco,
                                    int formato);
#else
QUILLMAR_API int ImprimeTextoLF(const char* texto, int posicao, int fonte, int espaco, int negrito,
                                int linhas);
QUILLMAR_API int ImprimeTexto180(const char* texto, int posicao, int fonte, int espaco,
                                 int negrito);
QUILLMAR_API int ImprimeTextoInvertido(const char* texto, int posicao, int fonte, int espaco);
QUILLMAR_API int ImprimeTxFormatado(const char* texto, int posicao, int espaco, int formato);
#endif

/* Linear barcodes. */
QUILLMAR_API int ImprimeCodigoBarras(int posicao, int tipo, int altura, int largura, int leitura,
                                     const char* texto);
QUILLMAR_API int ImprimeCodigoBarras_C(int posicao, int tipo, int altura, int largura,
                                       int leitura, const char* texto);

/* Code 128 set C from 22 pairs of digits ("10,11,...,31"); the list is split in place. */
#if QUILLMAR_EARLIER_BUILD
QUILLMAR_API int ImprimeCode128C(char* pares);
#else
QUILLMAR_API int ImprimeCode128C(char* pares, int posicao, int altura);
#endif
QUILLMAR_API int ImprimeCode128_C(char* pares, int posicao, int altura, int largura);

/* QR code, PDF417, DataMatrix. */
#if QUILLMAR_EARLIER_BUILD
QUILLMAR_API int ImprimeCodigoQRCODE(int posicao, int modelo, int tamanho, int nivel,
                                     const char* texto);
#else
QUILLMAR_API int ImprimeQRCODE_M1(int posicao, int modelo, int tamanho, int nivel,
                                  const char* texto);
QUILLMAR_API int ImprimeQRCODE_M2(int posicao, int modelo, int tamanho, int nivel,
                                  const char* texto);
QUILLMAR_API int ImprimePDF417_M2(int posicao, int colunas, int relacao, int nivel,
                                  const char* texto);
QUILLMAR_API int ImprimeDataMatrix_M2(int posicao, int altura, int largura, int tamanho,
                                      const char* texto);
#endif

#ifdef __cplusplus
}
#endif

#endif /* QUILLMAR_H */
