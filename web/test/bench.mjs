// The page's speed in headless Chromium, served from 127.0.0.1: the size of what it loads, the
// time until the demo is on screen and takes keys, and from a key to its new frame.
//   node web/test/bench.mjs            (after scripts/build-web.sh; npm ci --prefix web/test)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import { demoVnx, launchBrowser, press, serve, settle, siteDir } from './support.mjs';

const kLoads = 5, kKeys = 100;

function sizes() {
  const rows = ['toolkit.js', 'toolkit.wasm', 'index.html'].map((name) => {
    const bytes = fs.readFileSync(path.join(siteDir, name));
    return { name, bytes: bytes.length, gzip: zlib.gzipSync(bytes, { level: 9 }).length,
             brotli: zlib.brotliCompressSync(bytes).length };
  });
  const scriptAndModule = rows.filter((r) => r.name !== 'index.html');
  return { rows, gzip: scriptAndModule.reduce((s, r) => s + r.gzip, 0), brotli: scriptAndModule.reduce((s, r) => s + r.brotli, 0) };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const max = (values) => Math.max(...values);

const files = fs.mkdtempSync(path.join(os.tmpdir(), 'art-bench-'));
fs.copyFileSync(demoVnx, path.join(files, 'demo.vnx'));
const server = await serve(files);
const browser = await launchBrowser();
try {
  const size = sizes();
  for (const r of size.rows) console.log(`${r.name.padEnd(13)} ${String(r.bytes).padStart(8)} bytes, ${String(r.gzip).padStart(7)} gzip, ${String(r.brotli).padStart(7)} brotli`);
  console.log(`script and module: ${(size.gzip / 1024).toFixed(0)} KiB gzip, ${(size.brotli / 1024).toFixed(0)} KiB brotli`);

  // Each load in a new browser context, with nothing cached.
  const loads = [];
  for (let i = 0; i < kLoads; ++i) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    await page.goto(`${server.url}index.html?file=demo.vnx`);
    await settle(page);
    loads.push(await page.evaluate(() => window.artPage.timing.interactiveAt));
    await context.close();
  }
  console.log(`demo on screen, taking keys: median ${median(loads).toFixed(0)} ms, slowest ${max(loads).toFixed(0)} ms ` +
              `after navigation (${kLoads} loads)`);

  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  await page.goto(`${server.url}index.html?file=demo.vnx`);
  await settle(page);
  const keys = ['Down', 'Down', 'PgDn', 'Up', 'PgUp', 'End', 'Home'];
  for (let i = 0; i < kKeys; ++i) await press(page, keys[i % keys.length]);
  await new Promise((resolve) => setTimeout(resolve, 100));
  const { latencies, refreshLatencies } = await page.evaluate(() => window.artPage.timing);
  console.log(`key to new frame drawn (1280×800 canvas): median ${median(latencies).toFixed(2)} ms, ` +
              `slowest ${max(latencies).toFixed(2)} ms (${latencies.length} keys)`);
  console.log(`key to the next display refresh after it: median ${median(refreshLatencies).toFixed(2)} ms, ` +
              `slowest ${max(refreshLatencies).toFixed(2)} ms`);
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(files, { recursive: true, force: true });
}
