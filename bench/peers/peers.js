'use strict';
// ./bench.sh --peers, the other libraries' side: the sample receipt (its
// content as JSON, written by quillmar_bench --receipt-json) built with the
// npm packages users would pick instead of Quillmar, each as its users write
// it (one buffer per receipt, written once on a connection kept open), sent
// to the sink at HOST:9100 that every sender shares. With `once`, one receipt
// per variant, each on a connection of its own closed after it, for the check
// that every sender sends the same receipt. Otherwise rounds of 32 receipts
// for about two seconds each; prints per variant a tab-separated line: name,
// median, first and third quartile of the per-round microseconds per
// receipt, and writes per receipt.
// Usage: node peers.js RECEIPT.json HOST [once]
const fs = require('fs');
const net = require('net');

const ReceiptPrinterEncoder = require('@point-of-sale/receipt-printer-encoder');
const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');
const path = require('path');
const version = (name) =>
  JSON.parse(fs.readFileSync(path.join(__dirname, 'node_modules', name, 'package.json'), 'utf8')).version;

const receipt = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const kBlock = 32;
const kSeconds = 2;

// The receipt as receipt-printer-encoder builds it, one encoder per receipt.
// What it has no call for goes raw, as its users would send it: the line
// spacing the exports use (ESC 3 32; it knows only the default and none) and
// the stored logo (FS p).
function encoderReceipt() {
  const e = new ReceiptPrinterEncoder({ language: 'esc-pos', columns: 48 });
  e.initialize().raw([0x1c, 0x70, receipt.logo, 0]).raw([0x1b, 0x33, 32]);
  e.underline(true).line(receipt.header).underline(false);
  e.font('B').line(receipt.company).bold(true).line(receipt.title).bold(false);
  for (const item of receipt.items) e.line(item);
  e.font('A').bold(true).line(receipt.total).bold(false).newline();
  e.raw([0x1b, 0x32]);  // the default line spacing again, for the codes
  // Its barcodes end with a line feed of their own.
  e.align('center').barcode(receipt.ean13, 'ean13', { height: 50, width: 1, text: true });
  e.barcode(receipt.code128, 'code128', { height: 50, width: 1, text: false });
  // Its QR code and its cut end with line feeds of their own: with the one
  // before the cut, the three lines the others feed before it.
  e.qrcode(receipt.qr, { model: 2, size: 4, errorlevel: 'm' });
  e.pulse().cut('partial');
  return e.encode();
}

// The receipt as node-thermal-printer builds it, on a printer kept open.
function thermalReceipt(p) {
  p.clear();
  p.append(Buffer.from([0x1c, 0x70, receipt.logo, 0]));
  p.setLineSpacing(32);
  p.underline(true);
  p.println(receipt.header);
  p.underline(false);
  p.setTypeFontB();
  p.println(receipt.company);
  p.bold(true);
  p.println(receipt.title);
  p.bold(false);
  for (const item of receipt.items) p.println(item);
  p.setTypeFontA();
  p.bold(true);
  p.println(receipt.total);
  p.bold(false);
  p.newLine();  // with the total's own, the two lines the exports' ESC d 2 feeds
  p.setLineSpacing(30);  // the default line spacing again, for the codes
  p.alignCenter();
  p.printBarcode(receipt.ean13, 67, { hriPos: 2, height: 50, width: 2 });
  p.newLine();
  p.code128(receipt.code128, { height: 50, width: 2 });
  p.newLine();
  p.printQR(receipt.qr, { cellSize: 4, correction: 'M', model: 2 });
  p.newLine();  // three lines fed before the cut
  p.newLine();
  p.newLine();
  p.openCashDrawer();
  p.partialCut({ verticalTabAmount: 0 });  // as the others: no feed of its own before the cut
  return p.getBuffer();
}

function quantile(sorted, q) {
  const at = q * (sorted.length - 1);
  const lo = Math.floor(at);
  const hi = Math.min(lo + 1, sorted.length - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - lo);
}

// Warms up, then times rounds.
async function measure(name, writes, oneReceipt) {
  for (let i = 0; i < 200; ++i) await oneReceipt();
  const perReceipt = [];
  const end = process.hrtime.bigint() + BigInt(kSeconds * 1e9);
  while (process.hrtime.bigint() < end) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < kBlock; ++i) await oneReceipt();
    perReceipt.push(Number(process.hrtime.bigint() - t0) / 1e3 / kBlock);
  }
  perReceipt.sort((a, b) => a - b);
  const f = (v) => v.toFixed(2);
  console.log([name, f(quantile(perReceipt, 0.5)), f(quantile(perReceipt, 0.25)),
    f(quantile(perReceipt, 0.75)), writes].join('\t'));
}

function connect(host) {
  return new Promise((resolve, reject) => {
    const s = net.connect({ host, port: 9100 }, () => resolve(s));
    s.setNoDelay(true);
    s.once('error', reject);
  });
}

// Writes one buffer and waits until the kernel has taken it.
const send = (socket, data) => new Promise((resolve, reject) => {
  socket.write(data, (err) => (err ? reject(err) : resolve()));
});

async function main() {
  const host = process.argv[3];
  const once = process.argv[4] === 'once';
  const enc = `receipt-printer-encoder ${version('@point-of-sale/receipt-printer-encoder')}`;
  const ntp = `node-thermal-printer ${version('node-thermal-printer')}`;
  const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: `tcp://${host}:9100`, width: 48 });
  const variants = [
    [`${enc}, built and written on an open connection`, (socket) => send(socket, encoderReceipt())],
    [`${ntp}, built and written on an open connection`, (socket) => send(socket, thermalReceipt(printer))],
  ];
  for (const [name, oneReceipt] of variants) {
    const socket = await connect(host);
    if (once) {
      await oneReceipt(socket);
      await new Promise((r) => socket.end(r));
      console.log(name);
    } else {
      await measure(name, 1, () => oneReceipt(socket));
      socket.destroy();
    }
  }
  // Its own way to send: execute() connects for every receipt.
  const execute = `${ntp}, built and sent with execute() (a connection per receipt)`;
  if (once) {
    thermalReceipt(printer);
    await printer.execute();
    console.log(execute);
  } else {
    await measure(execute, 1, () => { thermalReceipt(printer); return printer.execute(); });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
