// The page's speed and memory in headless Chromium, served from 127.0.0.1: the size of what it
// loads, the time until the demo is on screen and takes keys, from a key to its new frame, the
// whole piece scrolled, and the whole art's PNG made in the worker against the native export in
// the same run, with the page's ticks and the renderer process's memory meanwhile.
//   node web/test/bench.mjs            (after scripts/build-web.sh and the native build; npm ci --prefix web/test)
//   node web/test/bench.mjs --readme   also writes the figures into README.md's table
// The renderer's memory is read from /proc (Linux), for the process Chromium names as the page's.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { demoVnx, launchBrowser, nativeDir, press, serve, settle, siteDir, startTicker, vnxFixture } from './support.mjs';

const kLoads = 5, kKeys = 100, kScrollSeconds = 5, kExports = 5;
const kOneMegabyte = (1 << 20) / 160;  // rows of art
const readmePath = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../README.md');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);
const ms = (value, digits = 0) => `${value.toFixed(digits)} ms`;
const mib = (bytes) => `${(bytes / (1 << 20)).toFixed(0)} MiB`;
const group = (n) => n.toLocaleString('en');

function sizes() {
  const rows = ['toolkit.js', 'page.js', 'toolkit.wasm', 'index.html'].map((name) => {
    const bytes = fs.readFileSync(path.join(siteDir, name));
    return { name, bytes: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length,
             brotli: zlib.brotliCompressSync(bytes).length };
  });
  const [loader, page, module] = rows;
  const sum = (field) => loader[field] + page[field] + module[field];
  return { rows, gzip: sum('gzip'), brotli: sum('brotli'), loader: loader.bytes, page: page.bytes, module: module.bytes };
}

async function newPage(browser, settings = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1600, height: 1000 });
  await page.evaluateOnNewDocument((settings) => {
    for (const [name, value] of Object.entries(settings)) localStorage.setItem(`vga-art-viewer.${name}`, value);
  }, settings);
  page.context = context;
  return page;
}

// The whole piece scrolled without a stop for kScrollSeconds, a little every display refresh:
// the gaps between the frames drawn and the time each took to draw.
async function scrolling(browser, url) {
  const page = await newPage(browser, { view: 'whole' });
  await page.goto(url);
  await settle(page);
  await page.waitForFunction(() => document.getElementById('view').getAttribute('aria-pressed') === 'true');
  const frames = await page.evaluate((seconds) => new Promise((resolve) => {
    const art = document.getElementById('art');
    const { timing } = window.artPage;
    timing.scrollFrames.length = 0;
    const end = performance.now() + seconds * 1000;
    (function step() {
      const room = art.scrollHeight - art.clientHeight;
      art.scrollTop = art.scrollTop + 24 >= room ? 0 : art.scrollTop + 24;
      if (performance.now() < end) requestAnimationFrame(step);
      else setTimeout(() => resolve(timing.scrollFrames), 100);
    })();
  }), kScrollSeconds);
  await page.context.close();
  const gaps = frames.slice(1).map((frame, i) => frame.at - frames[i].at);
  return { frames: frames.length, longestGap: max(gaps), slowFrames: gaps.filter((gap) => gap > 1000 / 60 + 1).length,
           longestDraw: max(frames.map((frame) => frame.took)) };
}

// The renderer processes Chromium lists, by the memory each holds now (VmRSS, in bytes).
async function rendererMemory(browser) {
  const session = await browser.target().createCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  return processInfo.filter((p) => p.type === 'renderer').map((p) => {
    try {
      const status = fs.readFileSync(`/proc/${p.id}/status`, 'utf8');
      return { pid: p.id, rss: Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024 };
    } catch {
      return { pid: p.id, rss: 0 };
    }
  });
}

// The whole art of 1 MB made in the page's worker, kExports times, each beside a native export
// of the same file (A B A B …): the times, the page's longest gap between 50 ms ticks, and the
// renderer's memory idle with the art shown and at its peak while exporting.
async function exporting(url, files) {
  const browser = await launchBrowser();  // a browser of its own: its one page's renderer is the one measured
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1600, height: 1000 });
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'deny' });  // the pictures aren't kept
    await page.goto(url);
    await settle(page);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const renderers = await rendererMemory(browser);
    const renderer = renderers.reduce((a, b) => (b.rss > a.rss ? b : a));
    const idle = renderer.rss;
    const web = [], native = [], gaps = [];
    let peak = idle;
    for (let i = 0; i < kExports; ++i) {
      const started = process.hrtime.bigint();
      execFileSync(path.join(nativeDir, 'vnxview'), ['--png=native.png', 'one.vnx'], { cwd: files });
      native.push(Number(process.hrtime.bigint() - started) / 1e6);

      const ticker = await startTicker(page);
      const before = await page.evaluate(() => window.artPage.timing.exports.length);
      await page.click('#save-png');
      await page.waitForFunction(() => !document.getElementById('export-go').hidden || document.getElementById('export').hidden);
      if (await page.evaluate(() => !document.getElementById('export-go').hidden)) await page.click('#export-go');
      const sampler = setInterval(() => {
        try {
          const status = fs.readFileSync(`/proc/${renderer.pid}/status`, 'utf8');
          peak = Math.max(peak, Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024);
        } catch { /* the process is gone: the export failed, and waitForFunction says so */ }
      }, 50);
      await page.waitForFunction((n) => window.artPage.timing.exports.length > n, { timeout: 300000, polling: 100 }, before);
      clearInterval(sampler);
      web.push(await page.evaluate(() => window.artPage.timing.exports.at(-1)));
      gaps.push(await ticker.longestGap());
    }
    return { web: median(web), native: median(native), longestGap: max(gaps), idle, peak };
  } finally {
    await browser.close();
  }
}

const files = fs.mkdtempSync(path.join(os.tmpdir(), 'art-bench-'));
fs.copyFileSync(demoVnx, path.join(files, 'demo.vnx'));
fs.writeFileSync(path.join(files, 'one.vnx'), vnxFixture(kOneMegabyte));
const server = await serve(files);
const browser = await launchBrowser();
const figures = {};
const loadBefore = os.loadavg()[0];
try {
  const size = sizes();
  for (const r of size.rows) console.log(`${r.name.padEnd(13)} ${String(r.bytes).padStart(8)} bytes, ${String(r.gzip).padStart(7)} gzip, ${String(r.brotli).padStart(7)} brotli`);
  figures.size = `${(size.gzip / 1024).toFixed(0)} KiB gzip (${(size.brotli / 1024).toFixed(0)} KiB brotli); ` +
                 `${group(size.loader)}, ${group(size.page)} and ${group(size.module)} bytes as they are`;
  console.log(`scripts and module: ${figures.size}`);

  // Each load in a new browser context, with nothing cached.
  const loads = [];
  for (let i = 0; i < kLoads; ++i) {
    const page = await newPage(browser);
    await page.goto(`${server.url}index.html?file=demo.vnx`);
    await settle(page);
    loads.push(await page.evaluate(() => window.artPage.timing.interactiveAt));
    await page.context.close();
  }
  figures.load = `median ${ms(median(loads))}, slowest ${ms(max(loads))} of ${kLoads} loads`;
  console.log(`demo on screen, taking keys, after navigation: ${figures.load}`);

  const page = await newPage(browser);
  await page.goto(`${server.url}index.html?file=demo.vnx`);
  await settle(page);
  const keys = ['Down', 'Down', 'PgDn', 'Up', 'PgUp', 'End', 'Home'];
  for (let i = 0; i < kKeys; ++i) await press(page, keys[i % keys.length]);
  await new Promise((resolve) => setTimeout(resolve, 100));
  const { latencies, refreshLatencies } = await page.evaluate(() => window.artPage.timing);
  await page.context.close();
  figures.key = `median ${ms(median(latencies), 1)}, slowest ${ms(max(latencies), 1)} of ${latencies.length} keys`;
  console.log(`key to new frame drawn (1280×800 canvas): ${figures.key}`);
  console.log(`key to the next display refresh after it: median ${ms(median(refreshLatencies), 1)}, ` +
              `slowest ${ms(max(refreshLatencies), 1)}`);

  for (const [name, file] of [['demo', 'demo.vnx'], ['1 MB', 'one.vnx']]) {
    const s = await scrolling(browser, `${server.url}index.html?file=${file}`);
    figures[`scroll ${name}`] = `${s.frames} frames in ${kScrollSeconds} s, longest gap ${ms(s.longestGap, 1)} ` +
                                `(${s.slowFrames} over 17.7 ms), longest draw ${ms(s.longestDraw, 1)}`;
    console.log(`the whole piece scrolled, ${name}: ${figures[`scroll ${name}`]}`);
  }
} finally {
  await browser.close();
}
try {
  const e = await exporting(`${server.url}index.html?file=one.vnx`, files);
  figures.export = `${ms(e.web)} in the page's worker against ${ms(e.native)} for \`vnxview --png\` ` +
                   `(${(e.web / e.native).toFixed(2)}×), medians of ${kExports}; the page's longest gap between ` +
                   `50 ms ticks ${ms(e.longestGap)}`;
  figures.memory = `${mib(e.peak)} at most while exporting, ${mib(e.idle)} idle with the art shown ` +
                   `(${(e.peak / e.idle).toFixed(2)}×)`;
  console.log(`the whole art of 1 MB as PNG: ${figures.export}`);
  console.log(`the renderer's memory: ${figures.memory}`);
} finally {
  await server.close();
  fs.rmSync(files, { recursive: true, force: true });
}

// The README's table of these figures, between its markers.
if (process.argv.includes('--readme')) {
  const rows = [
    ['`toolkit.js`, `page.js` and `toolkit.wasm`, compressed', figures.size],
    ['from the address to the demo on screen and taking keys', figures.load],
    ['from a key to its new frame drawn (text at 2×, a 1280×800 canvas)', figures.key],
    [`the whole piece scrolled for ${kScrollSeconds} s, a little every display refresh: the demo`, figures['scroll demo']],
    ['the same, 1 MB of art (6,553 rows, 104,848 pixels tall)', figures['scroll 1 MB']],
    ['the whole art of 1 MB as PNG (a picture 104,848 pixels tall)', figures.export],
    ['the renderer process\'s memory (resident), idle and while exporting 1 MB', figures.memory],
    ['the machine\'s load average (1 minute) at the start and the end of the run',
     `${loadBefore.toFixed(1)} and ${os.loadavg()[0].toFixed(1)}, on ${os.cpus().length} processors`],
  ];
  const table = ['| What | Measured |', '|---|---|', ...rows.map(([what, measured]) => `| ${what} | ${measured} |`)].join('\n');
  const readme = fs.readFileSync(readmePath, 'utf8');
  const marked = /(<!-- page benchmark -->\n)[\s\S]*?(<!-- end of page benchmark -->)/;
  if (!marked.test(readme)) throw new Error(`${readmePath} has no page benchmark markers`);
  fs.writeFileSync(readmePath, readme.replace(marked, `$1${table}\n$2`));
  console.log(`wrote the figures into ${readmePath}`);
}
