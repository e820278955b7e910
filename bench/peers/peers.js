'use strict';
// ./bench.sh --peers, the other libraries' side: the sample receipt (its
// content as JSON, written by quillmar_bench --peers) built with the npm
// packages users would pick instead of Quillmar and sent to a loopback TCP
// sink that discards, like the one Quillmar's side sends to. Rounds of 32
// receipts for about two seconds each; prints per variant a tab-separated
// line: name, median, first and third quartile of the per-round microseconds
// per receipt, bytes and writes per receipt.
// Usage: node peers.js RECEIPT.json
const fs = require('fs');
const net = require('net');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

if (!isMainThread) {
  // The sink, in its own thread so that it never waits for the sender's loop:
  // a listener on its own loopback address, port 9100, counting what it gets.
  const bytes = new BigInt64Array(workerData.counter);
  const server = net.createServer((socket) => {
    socket.on('data', (d) => Atomics.add(bytes, 0, BigInt(d.length)));
    socket.on('error', () => {});
  });
  let attempt = 0;
  const listen = () => {
    const host = `127.${200 + (attempt % 50)}.${(process.pid >> 8) % 250 + 1}.${process.pid % 250 + 1}`;
    server.once('error', () => {
      if (++attempt < 100) listen();
      else parentPort.postMessage({ error: 'no loopback address free' });
    });
    server.listen(9100, host, () => parentPort.postMessage({ host }));
  };
  listen();
  return;
}

const ReceiptPrinterEncoder = require('@point-of-sale/receipt-printer-encoder');
const { ThermalPrinter, PrinterTypes } = require('node-thermal-printer');
const path = require('path');
const version = (name) =>
  JSON.parse(fs.readFileSync(path.join(__dirname, 'node_modules', name, 'package.json'), 'utf8')).version;

const receipt = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const kBlock = 32;
const kSeconds = 2;

// The receipt as receipt-printer-encoder builds it, one encoder per receipt.
function encoderReceipt() {
  const e = new ReceiptPrinterEncoder({ language: 'esc-pos', columns: 48 });
  e.initialize().raw([0x1c, 0x70, receipt.logo, 0]);  // FS p: the stored logo
  e.align('center').underline(true).line(receipt.header).underline(false);
  e.font('B').line(receipt.company).bold(true).line(receipt.title).bold(false);
  e.align('left');
  for (const item of receipt.items) e.line(item);
  e.font('A').bold(true).line(receipt.total).bold(false).newline(2);
  e.align('center').barcode(receipt.ean13, 'ean13', 50);
  e.barcode(receipt.code128, 'code128', 50);
  e.qrcode(receipt.qr, 2, 4, 'm');
  e.pulse().cut('partial');
  return e.encode();
}

// The receipt as node-thermal-printer builds it, on a printer kept open.
function thermalReceipt(p) {
  p.clear();
  p.append(Buffer.from([0x1c, 0x70, receipt.logo, 0]));
  p.alignCenter();
  p.underline(true);
  p.println(receipt.header);
  p.underline(false);
  p.setTypeFontB();
  p.println(receipt.company);
  p.bold(true);
  p.println(receipt.title);
  p.bold(false);
  p.alignLeft();
  for (const item of receipt.items) p.println(item);
  p.setTypeFontA();
  p.bold(true);
  p.println(receipt.total);
  p.bold(false);
  p.newLine();
  p.newLine();
  p.alignCenter();
  p.printBarcode(receipt.ean13, 67, { hriPos: 2, height: 50 });
  p.code128(receipt.code128, { height: 50 });
  p.printQR(receipt.qr, { cellSize: 4, correction: 'M', model: 2 });
  p.openCashDrawer();
  p.partialCut();
  return p.getBuffer();
}

function quantile(sorted, q) {
  const at = q * (sorted.length - 1);
  const lo = Math.floor(at);
  const hi = Math.min(lo + 1, sorted.length - 1);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * (at - lo);
}

const sinkBytes = new BigInt64Array(new SharedArrayBuffer(8));
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// Warms up, learns the bytes per receipt at the sink, then times rounds.
async function measure(name, writes, oneReceipt) {
  const kWarm = 200;
  const before = Atomics.load(sinkBytes, 0);
  for (let i = 0; i < kWarm; ++i) await oneReceipt();
  let seen;
  do {
    seen = Atomics.load(sinkBytes, 0);
    await pause(50);
  } while (Atomics.load(sinkBytes, 0) !== seen);
  const bytes = Number(seen - before) / kWarm;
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
    f(quantile(perReceipt, 0.75)), Math.round(bytes), writes].join('\t'));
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
  const sink = new Worker(__filename, { workerData: { counter: sinkBytes.buffer } });
  const { host, error } = await new Promise((r) => sink.once('message', r));
  if (error) throw new Error(error);

  const enc = `receipt-printer-encoder ${version('@point-of-sale/receipt-printer-encoder')}`;
  const ntp = `node-thermal-printer ${version('node-thermal-printer')}`;
  const socket = await connect(host);
  const printer = new ThermalPrinter({ type: PrinterTypes.EPSON, interface: `tcp://${host}:9100`, width: 48 });

  await measure(`${enc}, built and written on an open connection`, 1,
    () => send(socket, encoderReceipt()));
  await measure(`${ntp}, built and written on an open connection`, 1,
    () => send(socket, thermalReceipt(printer)));
  // Its own way to send: execute() connects for every receipt.
  await measure(`${ntp}, built and sent with execute() (a connection per receipt)`, 1,
    () => { thermalReceipt(printer); return printer.execute(); });

  socket.destroy();
  await sink.terminate();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
