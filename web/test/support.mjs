// What the page's tests and benchmark share: a static server on 127.0.0.1, headless Chromium,
// PNG decoding, generated fixtures and the native programs as the oracle.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const siteDir = path.resolve(process.env.WEB_SITE_DIR || path.join(root, 'build-web/site'));
export const nativeDir = path.resolve(process.env.NATIVE_BUILD_DIR || path.join(root, 'build'));
export const demoVnx = path.join(root, 'demo/demo.vnx');

// ---- serving ----

const kTypes = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves the site and, beside it, the files of `filesDir`, as any static server would; a folder
// of `filesDir` asked for with a trailing "/" is listed in JSON, as nginx's `autoindex_format json`.
export async function serve(filesDir, { without = [] } = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    if (without.includes(name)) {
      response.writeHead(404).end('not found');
      return;
    }
    const folder = path.join(filesDir, name);
    if (name.endsWith('/') && !name.includes('..') && fs.existsSync(folder) && fs.statSync(folder).isDirectory()) {
      const listing = fs.readdirSync(folder, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))
        .map((entry) => ({ name: entry.name, type: entry.isDirectory() ? 'directory' : 'file' }));
      response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(listing));
      return;
    }
    const candidates = [path.join(siteDir, name), path.join(filesDir, name)];
    const found = candidates.find((file) => !name.includes('..') && fs.existsSync(file) && fs.statSync(file).isFile());
    if (!found) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(found)] || 'application/octet-stream' });
    fs.createReadStream(found).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

// ---- the browser ----

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
    if (found) return found;
  }
  throw new Error('no Chromium found on PATH; set CHROMIUM to its path');
}

export async function launchBrowser() {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  // Chromium won't start as root with its sandbox on; other users keep it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromiumPath(), headless: true, args,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'art-page-profile-')) });
}

// The names of the downloads the browser has finished writing: a file may exist in the folder
// before the last of it is written.
const finishedDownloads = new Set();

export async function downloaded(file, timeout = 10000) {
  for (let i = 0; i < timeout / 50; ++i) {
    if (finishedDownloads.has(path.basename(file))) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${file} was not downloaded`);
}

// A page 1600×1000: room for 80-column text at 2× and 320×200 pictures at 4×, and for every
// control in the header's one line.
export async function openPage(browser, downloads) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1600, height: 1000, deviceScaleFactor: 1 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  if (downloads) {
    const session = await browser.target().createCDPSession();
    const names = new Map();
    session.on('Browser.downloadWillBegin', (event) => names.set(event.guid, event.suggestedFilename));
    session.on('Browser.downloadProgress', (event) => {
      if (event.state === 'completed' && names.has(event.guid)) finishedDownloads.add(names.get(event.guid));
    });
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  }
  return page;
}

export const state = (page) => page.evaluate(() => document.body.dataset.state);

// Waits until the program waits for a key with a newer frame than `framesBefore`, or has ended.
export async function settle(page, framesBefore = 0) {
  await page.waitForFunction((before) => {
    const { state } = document.body.dataset;
    const frames = Number(document.getElementById('screen').dataset.frames || 0);
    return (state === 'waiting' && frames > before) || ['ready', 'ended', 'failed'].includes(state);
  }, { timeout: 20000 }, framesBefore);
  return state(page);
}

const runs = (page) => page.evaluate(() => Number(document.body.dataset.runs || 0));

// Does `open` (a file picked, a file dropped) and waits until the run it starts settles.
export async function openedBy(page, open) {
  const before = await runs(page);
  await open();
  await page.waitForFunction((r) => Number(document.body.dataset.runs || 0) > r, { timeout: 20000 }, before);
  return settle(page);
}

export const frames = (page) => page.evaluate(() => Number(document.getElementById('screen').dataset.frames || 0));

const kBrowserKeys = { Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', PgUp: 'PageUp',
  PgDn: 'PageDown', Home: 'Home', End: 'End', Esc: 'Escape', Enter: 'Enter' };

// Presses a key (by its --keys name) and waits for the program's answer.
export async function press(page, name) {
  const before = await frames(page);
  await page.keyboard.press(kBrowserKeys[name]);
  return settle(page, before);
}

// The art's part of the canvas's backing store: { width, height, rgba }.
export async function canvasPixels(page) {
  const { dataUrl, art } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return { dataUrl: canvas.toDataURL('image/png'), art: canvas.dataset.art.split(',').map(Number) };
  });
  return crop(decodePng(Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64')), ...art);
}

export function crop(picture, left, top, width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const from = ((top + y) * picture.width + left) * 4;
    picture.rgba.copy(rgba, y * width * 4, from, from + width * 4);
  }
  return { width, height, rgba };
}

export const printed = (page) => page.evaluate(() => document.getElementById('printed').textContent);

// ---- PNG ----

// Decodes a non-interlaced PNG into RGBA pixels: 8-bit greyscale, RGB or RGBA, or
// palette-indexed at 1, 2, 4 or 8 bits (the native programs' frames).
export function decodePng(bytes) {
  let offset = 8, width = 0, height = 0, colourType = 0, depth = 8, palette = null;
  const data = [];
  while (offset < bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      colourType = body[9];
      if (body[12] !== 0) throw new Error('only non-interlaced PNG files');
      if (depth !== 8 && !(colourType === 3 && [1, 2, 4].includes(depth))) throw new Error(`PNG bit depth ${depth}`);
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    offset += 12 + length;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 6: 4 }[colourType];
  if (!channels || (colourType === 3 && !palette)) throw new Error(`PNG colour type ${colourType}`);
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = Math.ceil((width * channels * depth) / 8);
  const unit = Math.max(1, (channels * depth) / 8);  // the bytes a filter looks back
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; ++i) {
      const a = i >= unit ? out[i - unit] : 0, b = up[i], c = i >= unit ? up[i - unit] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[i] = (line[i] + predicted) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const p = y * width + x;
      if (colourType === 3) {
        const bit = x * depth, byte = rows[y * stride + (bit >> 3)];
        const index = (byte >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        for (let k = 0; k < 3; ++k) rgba[p * 4 + k] = palette[index * 3 + k];
        rgba[p * 4 + 3] = 255;
        continue;
      }
      for (let k = 0; k < 3; ++k) rgba[p * 4 + k] = rows[p * channels + (channels === 1 ? 0 : k)];
      rgba[p * 4 + 3] = channels === 4 ? rows[p * channels + 3] : 255;
    }
  }
  return { width, height, rgba };
}

// The picture with each pixel repeated `scale` times both ways.
export function scaled(picture, scale) {
  const width = picture.width * scale, height = picture.height * scale;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = (Math.floor(y / scale) * picture.width + Math.floor(x / scale)) * 4;
      picture.rgba.copy(rgba, (y * width + x) * 4, from, from + 4);
    }
  }
  return { width, height, rgba };
}

// Where two pictures differ first, or null when they are equal.
export function firstDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `${a.width}×${a.height} against ${b.width}×${b.height}`;
  const at = a.rgba.findIndex((value, i) => value !== b.rgba[i]);
  if (at < 0) return null;
  const p = at >> 2;
  return `pixel (${p % a.width}, ${Math.floor(p / a.width)}): ${[...a.rgba.subarray(p * 4, p * 4 + 4)]} against ` +
         `${[...b.rgba.subarray(p * 4, p * 4 + 4)]}`;
}

// ---- fixtures ----

// Bytes from a fixed seed, so that every run sees the same fixtures.
function seededBytes(count, seed) {
  const bytes = Buffer.alloc(count);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < count; ++i) {
    x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

// A VNX file of `rows` rows: a palette and font of its own, and cells that say where they are.
export function vnxFixture(rows, extraBytes = 0) {
  const palette = seededBytes(192, 7).map((v) => v & 63);
  const font = seededBytes(4096, 11);
  const art = Buffer.alloc(rows * 160 + extraBytes);
  for (let i = 0; i < art.length; i += 2) {
    const row = Math.floor(i / 160), column = (i % 160) / 2;
    art[i] = (row * 7 + column) & 0xff;
    art[i + 1] = (row * 16 + column * 3) & 0xff;
  }
  return Buffer.concat([Buffer.from([0x42]), palette, font, art]);
}

// A long VNX file that compresses as art does: the fixture's palette and font, every row alike
// but for its first four cells, which hold the row's number.
export function longVnxFixture(rows) {
  const file = vnxFixture(rows);
  for (let row = 0; row < rows; ++row) {
    const at = 4289 + row * 160;
    for (let column = 0; column < 80; ++column) {
      const cell = at + column * 2;
      file[cell] = column < 4 ? (row >> (column * 4)) & 0xff : (column * 7) & 0xff;
      file[cell + 1] = column < 4 ? ((row >> (column * 4 + 8)) & 0xf0) | 0x0f : (column * 3 + (row & 3) * 16) & 0xff;
    }
  }
  return file;
}

// `file` with a SAUCE record at its end holding `title`, `author` and `group` (code page 437
// bytes, given as Latin-1 strings) and a date.
export function withSauce(file, { title = '', author = '', group = '' }) {
  const record = Buffer.alloc(128, 0x20);
  record.write('SAUCE00', 0, 'latin1');
  record.write(title, 7, 35, 'latin1');
  record.write(author, 42, 20, 'latin1');
  record.write(group, 62, 20, 'latin1');
  record.write('20261225', 82, 'latin1');
  record.fill(0, 90);
  return Buffer.concat([file, record]);
}

// A 320×200 PCX picture, run-length encoded, with its 256-colour palette after the marker.
export function pcxFixture() {
  const header = Buffer.alloc(128);
  header[0] = 0x0a; header[1] = 5; header[2] = 1; header[3] = 8;
  header.writeUInt16LE(319, 8); header.writeUInt16LE(199, 10);
  header[65] = 1; header.writeUInt16LE(320, 66);
  const encoded = [];
  for (let y = 0; y < 200; ++y) {
    for (let x = 0; x < 320;) {
      const value = ((x >> 3) ^ (y >> 2)) * 5 & 0xff;
      let run = 1;
      while (x + run < 320 && run < 63 && (((x + run) >> 3) ^ (y >> 2)) * 5 % 256 === value) ++run;
      if (run > 1 || value >= 0xc0) encoded.push(0xc0 | run);
      encoded.push(value);
      x += run;
    }
  }
  const palette = Buffer.alloc(768);
  for (let i = 0; i < 256; ++i) palette.set([i, (i * 3) & 0xff, 255 - i], i * 3);
  return Buffer.concat([header, Buffer.from(encoded), Buffer.from([12]), palette]);
}

export const randomBytes = seededBytes;

// ---- the native programs ----

// Runs a native program headless in `cwd` with `--keys`; returns { status, printed, frames }
// with the PNG frames it saved, decoded.
export function runNative(program, args, { cwd, keys = '', extra = [] } = {}) {
  const framesDir = fs.mkdtempSync(path.join(os.tmpdir(), 'art-frames-'));
  const result = spawnSync(path.join(nativeDir, program), [`--keys=${keys}`, `--frames=${framesDir}`, ...extra, ...args],
                           { cwd, encoding: 'latin1' });
  const frameFiles = fs.readdirSync(framesDir).sort();
  const frames = frameFiles.map((name) => decodePng(fs.readFileSync(path.join(framesDir, name))));
  fs.rmSync(framesDir, { recursive: true });
  return { status: result.status, printed: Buffer.from(result.stdout + result.stderr, 'latin1').toString('utf8'), frames };
}

export function selfpack(vnxPath, outPath) {
  execFileSync(path.join(nativeDir, 'selfpack'), [vnxPath, outPath]);
}

// A 50 ms timer in the page, to show whether the page kept running meanwhile: longestGap() stops
// it and says the longest time between two of its ticks, in milliseconds.
export async function startTicker(page) {
  await page.evaluate(() => {
    window.ticks = { last: performance.now(), longest: 0 };
    window.ticker = setInterval(() => {
      const now = performance.now();
      ticks.longest = Math.max(ticks.longest, now - ticks.last);
      ticks.last = now;
    }, 50);
  });
  return { longestGap: () => page.evaluate(() => { clearInterval(ticker); return ticks.longest; }) };
}
