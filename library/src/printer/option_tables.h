// Every printer call's options, one table a call (option_tables.cpp), and
// the names of their rows for the calls that read them.
#pragma once

#include "printer/options.h"

namespace quillmar {

// qm_open's settings.
enum OpenRow {
  kOpenModel,
  kOpenProfile,
  kOpenPaper,
  kOpenBaud,
  kOpenFlow,
  kOpenTimeout,
  kOpenReply,
  kOpenText,
  kOpenDoubleByte,
  kOpenRows
};
extern const CallOptions kOpenOptions;

enum StyleRow {
  kStyleReset,
  kStyleBold,
  kStyleUnderline,
  kStyleFont,
  kStyleAlign,
  kStyleWidth,
  kStyleHeight,
  kStyleReverse,
  kStyleUpsideDown,
  kStyleSpacing,
  kStyleRows
};
extern const CallOptions kStyleOptions;

// qm_image's; qm_store_logos takes the same but align.
enum PictureRow {
  kPictureDither,
  kPictureThreshold,
  kPictureWidth,
  kPictureFit,
  kPictureAlign,
  kPictureRows
};
extern const CallOptions kImageOptions;
extern const CallOptions kStoreLogosOptions;

enum LogoRow { kLogoMode, kLogoAlign, kLogoRows };
extern const CallOptions kLogoOptions;

enum BarcodeRow { kBarcodeHeight, kBarcodeWidth, kBarcodeHri, kBarcodeAlign, kBarcodeRows };
extern const CallOptions kBarcodeOptions;

enum QrRow { kQrSize, kQrLevel, kQrModel, kQrDialect, kQrAlign, kQrRows };
extern const CallOptions kQrOptions;

enum Pdf417Row { kPdf417Columns, kPdf417Ratio, kPdf417Level, kPdf417Align, kPdf417Rows };
extern const CallOptions kPdf417Options;

enum DataMatrixRow {
  kDataMatrixHeight,
  kDataMatrixWidth,
  kDataMatrixSize,
  kDataMatrixAlign,
  kDataMatrixRows
};
extern const CallOptions kDataMatrixOptions;

enum StatusAskRow { kStatusAskWhich, kStatusAskRows };
extern const CallOptions kStatusAskOptions;

}  // namespace quillmar
