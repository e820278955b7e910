/* quillmar_models.h: the printer models by name, with the model profile each
 * takes on a serial line and over TCP (quillmar.h's `modelo`,
 * quillmar_printer.h's profile=). Two models run their serial line at
 * 9600 bit/s (profile 3) but take profile 1 over TCP.
 *
 * QM_MODELS is an initialiser list, so that C and C++ make their own array
 * of it without linking anything:
 *
 *   static const qm_model models[] = QM_MODELS;
 *
 * The library reads the same list (qm_model_name, qm_model_profile, and the
 * option model= of qm_open). */

#ifndef QUILLMAR_MODELS_H
#define QUILLMAR_MODELS_H

typedef struct qm_model {
  const char* name;
  int serial; /* the profile on a serial line (and a device node) */
  int tcp;    /* the profile over TCP */
} qm_model;

#define QM_MODELS                                                                               \
  {                                                                                             \
    {"RQ41-A", 0, 0}, {"RQ41-B", 0, 0}, {"RQ41-C", 0, 0}, {"RQ27-G", 1, 1}, {"RQ50", 1, 1},     \
        {"RV50", 1, 1}, {"RQ12-F", 3, 1}, {"RQ12-D", 1, 1}, {"RQ33-F", 3, 1}, {"RQ41-H", 2, 2}, \
        {"RQ70-C", 0, 0}, {"RQ36-C", 0, 0}, {"RQ15-J", 0, 0},                                   \
  }

#endif /* QUILLMAR_MODELS_H */
