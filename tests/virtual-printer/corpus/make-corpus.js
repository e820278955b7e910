'use strict';
// Writes the virtual printer's corpus: one NAME.bin a stream. The peer-*
// streams are what the npm libraries in bench/peers send for each feature
// they have; page-* and graphics-* and families are written here byte by byte
// from the command reference. The expected pictures and transcripts beside
// them come from the test (QVP_CORPUS_UPDATE=1, see corpus_test.cpp).
// Usage: node make-corpus.js PEERS_NODE_MODULES OUT_DIR   (tests/virtual-printer/corpus/make)
const fs = require('fs');
const path = require('path');

const modules = process.argv[2];
const out = process.argv[3];
const ReceiptPrinterEncoder = require(path.join(modules, '@point-of-sale/receipt-printer-encoder'));
const { ThermalPrinter, PrinterTypes } = require(path.join(modules, 'node-thermal-printer'));
const { PNG } = require(path.join(modules, 'pngjs'));

const streams = {};

// --- A picture for the image commands: a ring, a diagonal and a grey ramp ---

function picture(w, h) {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; ++y) {
    for (let x = 0; x < w; ++x) {
      const dx = x - w / 2, dy = y - h / 2;
      const r = Math.sqrt(dx * dx + dy * dy);
      let v = Math.round(255 * x / (w - 1));  // the ramp, for the dithering
      if (Math.abs(r - h * 0.4) < 4) v = 0;
      if (Math.abs(x - y) < 2) v = 0;
      const i = (y * w + x) * 4;
      data[i] = data[i + 1] = data[i + 2] = v;
      data[i + 3] = 255;
    }
  }
  return { data, width: w, height: h };
}

// --- receipt-printer-encoder -----------------------------------------------

const encoder = (options) => new ReceiptPrinterEncoder({ language: 'esc-pos', columns: 48, ...options });

streams['peer-encoder-text-styles'] = encoder().initialize()
  .line('Plain text, font A')
  .bold(true).line('Bold').bold(false)
  .underline(true).line('Underlined').underline(false)
  .italic(true).line('Italic (not drawn)').italic(false)
  .invert(true).line('Inverted').invert(false)
  .size(2, 2).line('Size 2x2').size(1, 1)
  .width(3).line('Width 3').width(1)
  .height(2).line('Height 2').height(1)
  .font('B').line('Font B, a smaller cell').font('A')
  .align('center').line('Centred').align('right').line('Right').align('left')
  .lineSpacing('none').line('Line spacing none').line('and the next line').lineSpacing('default')
  .line('Back to the default spacing')
  .encode();

streams['peer-encoder-code-tables'] = encoder().initialize()
  .codepage('cp437').line('cp437: Ç ü é â ä à ç ê ñ ½ ¼ ░ ▒ ▓ │')
  .codepage('cp850').line('cp850: Ø ø Á Â À © ¢ ¥ ã Ã')
  .codepage('cp860').line('cp860: São Paulo, ação, Ã Õ õ')
  .codepage('windows1252').line('windows1252: € „ … ‰ Š œ Ÿ')
  .encode();

streams['peer-encoder-barcodes'] = encoder().initialize().align('center')
  .barcode('012345678905', 'upca', { height: 60, text: 'below' })
  .barcode('01234565', 'upce', { height: 60, text: 'below' })
  .barcode('5901234123457', 'ean13', { height: 60, text: 'below' })
  .barcode('96385074', 'ean8', { height: 60, text: 'below' })
  .barcode('CODE39', 'code39', { height: 60, text: 'below' })
  .barcode('12345678', 'itf', { height: 60, text: 'below' })
  .barcode('A12345B', 'codabar', { height: 60, text: 'below' })
  .barcode('CODE93', 'code93', { height: 60, text: 'below' })
  .barcode('Code 128', 'code128', { height: 60, text: 'below' })
  .barcode('(01)09501101530008', 'gs1-128', { height: 60, text: 'below', width: 2 })
  .encode();

streams['peer-encoder-qr-pdf417'] = encoder().initialize().align('center')
  .qrcode('https://quillmar.example/receipt/1', { model: 2, size: 4, errorlevel: 'l' })
  .qrcode('QR level H', { model: 2, size: 6, errorlevel: 'h' })
  .pdf417('PDF417 from the encoder', { width: 3, height: 3, columns: 0, rows: 0, errorlevel: 2 })
  .encode();

streams['peer-encoder-image-column'] = encoder({ imageMode: 'column' }).initialize()
  .image(picture(192, 96), 192, 96, 'threshold', 128).encode();
streams['peer-encoder-image-column-dpi'] = encoder({ imageMode: 'column', printerModel: 'pos-8360' })
  .initialize().image(picture(192, 96), 192, 96, 'threshold', 128).encode();
streams['peer-encoder-image-raster'] = encoder({ imageMode: 'raster' }).initialize()
  .image(picture(320, 280), 320, 280, 'threshold', 128).encode();
streams['peer-encoder-image-dithered'] = encoder({ imageMode: 'raster' }).initialize()
  .image(picture(256, 96), 256, 96, 'atkinson').newline()
  .image(picture(256, 96), 256, 96, 'floydsteinberg').newline()
  .image(picture(256, 96), 256, 96, 'bayer', 128).encode();

streams['peer-encoder-layout'] = encoder().initialize()
  .rule()
  .table([{ width: 30, align: 'left' }, { width: 16, align: 'right' }],
    [['Item', 'Price'], ['Coffee', '2.50'], ['Croissant', '1.80']])
  .rule({ style: 'double' })
  .box({ width: 30, align: 'center' }, 'A box of text')
  .encode();

streams['peer-encoder-drawer-cut'] = encoder().initialize()
  .line('Drawer pulse, then a partial cut').pulse().cut('partial')
  .line('A full cut').cut('full').encode();

// --- node-thermal-printer ---------------------------------------------------

function thermal(build) {
  const p = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: 'tcp://127.0.0.1:1', width: 48 });
  build(p);
  return p.getBuffer();
}

streams['peer-thermal-text-styles'] = thermal((p) => {
  p.initHardware();
  p.println('Plain');
  p.bold(true); p.println('Bold'); p.bold(false);
  p.underline(true); p.println('Underline'); p.underline(false);
  p.underlineThick(true); p.println('Thick underline'); p.underlineThick(false);
  p.invert(true); p.println('Inverted'); p.invert(false);
  p.setTextDoubleHeight(); p.println('Double height');
  p.setTextDoubleWidth(); p.println('Double width');
  p.setTextQuadArea(); p.println('Quad area');
  p.setTextNormal();
  p.setTextSize(2, 1); p.println('Size 2 1'); p.setTextNormal();
  p.setTypeFontB(); p.println('Font B'); p.setTypeFontA();
  p.alignCenter(); p.println('Centre'); p.alignRight(); p.println('Right'); p.alignLeft();
  p.upsideDown(true); p.println('Upside down'); p.upsideDown(false);
  p.drawLine();
  p.leftRight('Left', 'Right');
  p.table(['One', 'Two', 'Three']);
  p.setLineSpacing(60); p.println('Line spacing 60'); p.resetLineSpacing();
  p.beep(1, 1);
  p.newLine();
});

streams['peer-thermal-code-tables'] = thermal((p) => {
  p.setCharacterSet('PC860_PORTUGUESE'); p.println('PC860: São Paulo, ação');
  p.setCharacterSet('PC850_MULTILINGUAL'); p.println('PC850: Ø ø Á');
  p.setCharacterSet('WPC1252'); p.println('WPC1252: € œ');
  p.setCharacterSet('PC437_USA'); p.println('PC437: ½ ¼ é');
});

streams['peer-thermal-barcodes'] = thermal((p) => {
  p.alignCenter();
  p.printBarcode('5901234123457', 67, { hriPos: 2, height: 60 });
  p.printBarcode('96385074', 68, { hriPos: 2, height: 60 });
  p.printBarcode('CODE39', 69, { hriPos: 2, height: 60, width: 2 });
  p.code128('Code128 thermal', { hriPos: 2, height: 60, width: 2 });
  p.printQR('https://quillmar.example/thermal', { cellSize: 5, correction: 'Q', model: 2 });
  p.pdf417('PDF417 from thermal', { rowHeight: 3, width: 2, correction: 1 });
  p.pdf417('Truncated PDF417', { rowHeight: 3, width: 2, correction: 1, truncated: true });
  p.maxiCode('MaxiCode: a note, no symbol');
});

streams['peer-thermal-image'] = thermal((p) => {
  // A width that is no multiple of 8, which the library pads.
  const img = picture(204, 120);
  const png = PNG.sync.write({ width: img.width, height: img.height, data: Buffer.from(img.data) });
  p.alignCenter();
  p.printImageBuffer(png);  // builds the command before its promise settles
  p.newLine();
});

streams['peer-thermal-drawer-cut'] = thermal((p) => {
  p.println('Drawer, then cuts');
  p.openCashDrawer();
  p.partialCut();
  p.println('After the partial cut');
  p.cut();
});

// --- Written from the command reference ------------------------------------

const ESC = 0x1b, GS = 0x1d, FS = 0x1c, DLE = 0x10, FF = 0x0c, CAN = 0x18, LF = 0x0a;
const u16 = (n) => [n & 0xff, (n >> 8) & 0xff];
const u32 = (n) => [n & 0xff, (n >> 8) & 0xff, (n >> 16) & 0xff, (n >>> 24) & 0xff];
const text = (s) => [...Buffer.from(s, 'latin1')];
const area = (x, y, w, h) => [ESC, 0x57, ...u16(x), ...u16(y), ...u16(w), ...u16(h)];
const vpos = (y) => [GS, 0x24, ...u16(y)];
const hpos = (x) => [ESC, 0x24, ...u16(x)];
const direction = (n) => [ESC, 0x54, n];
const gsL = (body) => [GS, 0x28, 0x4c, ...u16(body.length), ...body];
const gs8L = (body) => [GS, 0x38, 0x4c, ...u32(body.length), ...body];
const qr = (s, size) => [GS, 0x28, 0x6b, 4, 0, 0x31, 0x41, 0x32, 0, GS, 0x28, 0x6b, 3, 0, 0x31, 0x43, size,
  GS, 0x28, 0x6b, ...u16(s.length + 3), 0x31, 0x50, 0x30, ...text(s), GS, 0x28, 0x6b, 3, 0, 0x31, 0x51, 0x30];
// GS v 0 of w x h dots, every byte `fill` (a black band with 0xFF).
const band = (w, h, fill) => [GS, 0x76, 0x30, 0, ...u16(w / 8), ...u16(h), ...new Array((w / 8) * h).fill(fill)];
// Raster rows of w x h dots: a checker of 8-dot squares inside a frame.
function checker(w, h) {
  const stride = Math.ceil(w / 8), bytes = [];
  for (let y = 0; y < h; ++y) {
    for (let b = 0; b < stride; ++b) {
      let v = 0;
      for (let k = 0; k < 8; ++k) {
        const x = b * 8 + k;
        const on = x < w && (x < 2 || y < 2 || x >= w - 2 || y >= h - 2 || ((x >> 3) + (y >> 3)) % 2 === 0);
        if (on) v |= 0x80 >> k;
      }
      bytes.push(v);
    }
  }
  return bytes;
}
// Column data of w x h dots: vertical stripes 4 dots wide, (h + 7) / 8 bytes a column.
function stripes(w, h) {
  const per = Math.ceil(h / 8), bytes = [];
  for (let x = 0; x < w; ++x) {
    for (let b = 0; b < per; ++b) {
      let v = 0;
      for (let k = 0; k < 8; ++k) if (b * 8 + k < h && (x >> 2) % 2 === 0) v |= 0x80 >> k;
      bytes.push(v);
    }
  }
  return bytes;
}

// A coupon laid out in page mode: a reversed title as its black band, the
// offer, a QR code beside it, a band under it, a strip read bottom to top
// in an area of its own.
streams['page-coupon'] = [
  ESC, 0x40, ESC, 0x4c,
  ...area(0, 0, 576, 400), ...direction(0),
  ...vpos(52), ESC, 0x61, 1, GS, 0x42, 1, ESC, 0x21, 0x30, ...text('  COUPON  '), GS, 0x42, 0, ESC, 0x21, 0,
  LF, ESC, 0x61, 0,
  ...band(576, 8, 0xff),
  ...vpos(110), ...hpos(16), ESC, 0x45, 1, ...text('20% OFF'), ESC, 0x45, 0, LF,
  ...hpos(16), ...text('on any coffee'), LF,
  ...hpos(16), ...text('until 31 Dec 2026'), LF,
  ...vpos(250), ...hpos(380), ...qr('COUPON-2026-0042', 5),
  ...vpos(360), ...hpos(16), ...text('Code COUPON-2026-0042'), LF,
  ...band(576, 8, 0xff),
  ...area(530, 70, 46, 280), ...direction(1), ...vpos(36), ...text('CUT HERE'), LF,
  FF,
  ESC, 0x64, 2, GS, 0x56, 0x42, 0,
];

// The four directions, one area each, and the page printed twice by ESC
// FF (kept), then cleared by CAN, a line added and FF.
streams['page-directions'] = [
  ESC, 0x40, ESC, 0x4c,
  ...area(0, 0, 280, 200), ...direction(0), ...text('T0 left to right'), LF, ...text('second line'), LF,
  ...area(296, 0, 280, 200), ...direction(1), ...text('T1 bottom to top'), LF, ...text('second line'), LF,
  ...area(0, 216, 280, 200), ...direction(2), ...text('T2 right to left'), LF, ...text('second line'), LF,
  ...area(296, 216, 280, 200), ...direction(3), ...text('T3 top to bottom'), LF, ...text('second line'), LF,
  ESC, FF,
  CAN,
  ...area(0, 0, 576, 60), ...direction(0), ...vpos(40), ESC, 0x61, 1, ...text('after CAN: only this'), LF,
  FF,
  ...text('Standard mode again'), LF,
  ESC, 0x4c, ...text('ESC S leaves page mode, its page not printed'), LF, ESC, 0x53,
  ...text('Standard mode, and the end'), LF,
];

// Positions: GS \ and ESC \ relative moves, a picture and a barcode in the
// page, motion units of GS P.
streams['page-positions'] = [
  ESC, 0x40, ESC, 0x4c, ...area(0, 0, 576, 300),
  ...vpos(30), ...text('A'), ESC, 0x5c, ...u16(100), ...text('B at +100'), LF,
  GS, 0x5c, ...u16(40), ...text('40 dots lower'), LF,
  ...vpos(200), ...hpos(300), ...band(96, 48, 0xaa),
  ...vpos(290), ...hpos(8), GS, 0x68, 50, GS, 0x77, 2, GS, 0x48, 0, GS, 0x6b, 73, 6, 0x7b, 0x42, ...text('PAGE'),
  FF,
  GS, 0x50, 100, 100,  // motion units of 1/100 inch: ESC W in those
  ESC, 0x4c, ...area(50, 0, 100, 50), ...vpos(12), ...text('GS P 100 100:'), LF, ...text('a 2 x 0.5 inch area'),
  LF,
  ...band(200, 8, 0xff), FF,
  GS, 0x50, 0, 0,
];

// Graphics in the print buffer: reference density, a raster picture in two
// colour planes (printed black), scaled two by two; a column picture; a big
// one by GS 8 L; and refusals.
const w = 96, h = 64;
const planeA = checker(w, h);
const planeB = planeA.map((v, i) => (Math.floor(i / 12) % 8 === 0 ? 0xff : 0));
streams['graphics-buffer'] = [
  ESC, 0x40, ...text('GS ( L: density 50, two planes, scale 2 x 2'), LF,
  ...gsL([48, 49, 50, 50]),
  ...gsL([48, 112, 48, 2, 2, 49, ...u16(w), ...u16(h), ...planeA]),
  ...gsL([48, 112, 48, 2, 2, 50, ...u16(w), ...u16(h), ...planeB]),
  ESC, 0x61, 1, ...gsL([48, 50]), ESC, 0x61, 0,
  ...text('Column format, 120 x 40:'), LF,
  ...gsL([48, 113, 48, 1, 1, 49, ...u16(120), ...u16(40), ...stripes(120, 40)]),
  ...gsL([48, 2]),
  ...text('GS 8 L, 512 x 300:'), LF,
  ...gs8L([48, 112, 48, 1, 1, 49, ...u16(512), ...u16(300), ...checker(512, 300)]),
  ...gs8L([48, 50]),
  ...text('Refused: width 0, scale 3, short data:'), LF,
  ...gsL([48, 112, 48, 1, 1, 49, ...u16(0), ...u16(8)]),
  ...gsL([48, 112, 48, 3, 1, 49, ...u16(8), ...u16(8), ...new Array(8).fill(0xff)]),
  ...gsL([48, 112, 48, 1, 1, 49, ...u16(64), ...u16(8), 1, 2, 3]),
  ...gsL([48, 50]),
  ...gsL([48, 49, 51, 51]),
  ...text('end'), LF,
];

// NV graphics by key code, and download graphics: define, list, print at
// both scales, delete, print the deleted one (refused), delete all.
streams['graphics-key-codes'] = [
  ESC, 0x40,
  ...gsL([48, 65, 67, 76, 82]),  // delete all NV graphics first: CLR
  ...gsL([48, 67, 48, 0x4c, 0x31, 1, ...u16(w), ...u16(h), 49, ...planeA]),
  ...gs8L([48, 68, 48, 0x4c, 0x32, 1, ...u16(64), ...u16(32), 49, ...stripes(64, 32)]),
  ...gs8L([48, 83, 48, 0x44, 0x31, 1, ...u16(128), ...u16(24), 49, ...checker(128, 24)]),
  ...gsL([48, 64, 0x4b, 0x43]),  // key code list (a reply, nothing printed)
  ...gsL([48, 80, 0x4b, 0x43]),
  ...gsL([48, 48]), ...gsL([48, 51]), ...gsL([48, 52]),
  ...text('NV L1 at 1 x 1, L2 at 2 x 1, download D1 at 1 x 2:'), LF,
  ...gsL([48, 69, 0x4c, 0x31, 1, 1]),
  ESC, 0x61, 2, ...gsL([48, 69, 0x4c, 0x32, 2, 1]), ESC, 0x61, 0,
  ...gsL([48, 85, 0x44, 0x31, 1, 2]),
  ...gsL([48, 66, 0x4c, 0x31]),  // delete L1
  ...text('L1 deleted, then printed: refused'), LF,
  ...gsL([48, 69, 0x4c, 0x31, 1, 1]),
  ...gsL([48, 67, 48, 0x07, 0x31, 1, ...u16(8), ...u16(8), 49, ...new Array(8).fill(0xff)]),
  ...gsL([48, 65, 67, 76, 82]),
  ...gsL([48, 81, 67, 76, 82]),
  ...text('all deleted'), LF,
];

// Commands of every family that carries a length, none drawn, with text
// between them: nothing of them may print.
const bmp = [0x42, 0x4d, ...u32(70), 0, 0, 0, 0, ...u32(62), ...u32(40), ...u32(8), ...u32(1), 1, 0, 1, 0,
  ...u32(0), ...u32(4), ...u32(0), ...u32(0), ...u32(2), ...u32(0), 0, 0, 0, 0, 255, 255, 255, 0, 0x55, 0, 0, 0];
bmp.splice(2, 4, ...u32(bmp.length));  // the file's size in its header
streams['families-skipped'] = [
  ESC, 0x40, ...text('1'), LF,
  ESC, 0x28, 0x41, ...u16(4), 97, 100, 1, 10, ...text('2 ESC ( A'), LF,
  GS, 0x28, 0x41, ...u16(2), 0, 2, ...text('3 GS ( A'), LF,
  GS, 0x28, 0x45, ...u16(3), 1, 0x49, 0x4e, ...text('4 GS ( E'), LF,
  GS, 0x28, 0x48, ...u16(6), 48, 48, 0x31, 0x32, 0x33, 0x34, ...text('5 GS ( H'), LF,
  GS, 0x28, 0x4b, ...u16(2), 49, 4, ...text('6 GS ( K'), LF,
  GS, 0x28, 0x4e, ...u16(3), 48, 48, 49, ...text('7 GS ( N'), LF,
  GS, 0x28, 0x7a, ...u16(3), 0x2a, 0x30, 0x31, ...text('8 GS ( z'), LF,
  GS, 0x28, 0x59, ...u16(5), 1, 0x1b, 0x1d, 0x0a, 0x41, ...text('9 GS ( Y, a function not known'), LF,
  FS, 0x28, 0x41, ...u16(2), 48, 0, ...text('10 FS ( A'), LF,
  FS, 0x28, 0x43, ...u16(3), 48, 50, 0, ...text('11 FS ( C'), LF,
  FS, 0x28, 0x45, ...u16(6), 60, 2, 48, 49, 0x1c, 0x70, ...text('12 FS ( E'), LF,
  FS, 0x28, 0x4c, ...u16(2), 0x21, 48, ...text('13 FS ( L'), LF,
  GS, 0x38, 0x41, ...u32(3), 1, 2, 3, ...text('14 GS 8 A'), LF,
  GS, 0x44, 48, 83, 48, 0x42, 0x31, 1, 49, ...bmp, ...text('15 GS D'), LF,
  DLE, 0x14, 8, 1, 3, 20, 1, 6, 2, 8, ...text('16 DLE DC4 8'), LF,
  DLE, 0x14, 3, 1, 2, 3, 4, 5, ...text('17 DLE DC4 3'), LF,
  DLE, 0x04, 1, DLE, 0x05, 2, ...text('18 DLE EOT, DLE ENQ'), LF,
  ESC, 0x26, 3, 65, 66, 2, 1, 2, 3, 4, 5, 6, 1, 7, 8, 9, ...text('19 ESC &'), LF,
  GS, 0x2a, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, ...text('20 GS *'), LF,
  FS, 0x67, 0x31, 0, 0, 0, 0, 0, ...u16(3), 0x1b, 0x40, 0x41, ...text('21 FS g 1'), LF,
  ESC, 0x34, 1, ESC, 0x72, 1, ESC, 0x42, 1, 1, GS, 0x7c, 4, ...text('22 ESC 4, ESC r, ESC B, GS |'), LF,
];

fs.mkdirSync(out, { recursive: true });
for (const [name, bytes] of Object.entries(streams)) {
  fs.writeFileSync(path.join(out, `${name}.bin`), Buffer.from(bytes));
}
console.log(`${Object.keys(streams).length} streams written to ${out}`);
