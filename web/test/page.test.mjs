// The page in headless Chromium: each program's screens on the canvas against the native
// program's --frames of the same keys, scaled by the same whole number; bad files; downloads; a
// picture made into VNX art.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import zlib from 'node:zlib';

import {
  canvasPixels, crop, decodePng, demoVnx, downloaded, firstDifference, launchBrowser, longVnxFixture, openedBy, openPage,
  pcxFixture, press, printed, nativeDir, randomBytes, runNative, scaled, selfpack, serve, settle, siteDir, startTicker, state, vnxFixture,
  withSauce,
} from './support.mjs';

const execFileAsync = promisify(execFile);
let browser, server, files, downloads;

before(async () => {
  files = fs.mkdtempSync(path.join(os.tmpdir(), 'art-page-files-'));
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'art-page-downloads-'));
  fs.copyFileSync(demoVnx, path.join(files, 'demo.vnx'));
  fs.writeFileSync(path.join(files, 'tall.vnx'), vnxFixture(60));
  fs.writeFileSync(path.join(files, 'short.vnx'), vnxFixture(7, 37));
  selfpack(path.join(files, 'tall.vnx'), path.join(files, 'tall-show'));
  fs.writeFileSync(path.join(files, 'picture.pcx'), pcxFixture());
  // A SAUCE record's fields in code page 437 (82h is é), one of them markup to be shown as text.
  fs.writeFileSync(path.join(files, 'credited.vnx'),
                   withSauce(vnxFixture(30), { title: 'Caf\x82 at <b>Dusk</b>', author: 'A. Painter', group: 'Night Crew' }));
  fs.mkdirSync(path.join(files, 'gallery/deeper'), { recursive: true });
  for (const name of ['b.vnx', 'a.vnx', '<b>ten.vnx', 'deeper/c.vnx']) {
    fs.copyFileSync(path.join(files, 'tall.vnx'), path.join(files, 'gallery', name));
  }
  fs.writeFileSync(path.join(files, 'picks.json'), JSON.stringify(
    ['credited.vnx', { name: 'https://example.invalid/art.vnx' }, '/demo.vnx', { name: 'gallery', type: 'directory' }, 'gallery/a.vnx']));
  fs.writeFileSync(path.join(files, 'noise.bin'), randomBytes(10000, 5));
  fs.writeFileSync(path.join(files, 'empty.vnx'), Buffer.alloc(0));
  fs.writeFileSync(path.join(files, 'empty.pcx'), Buffer.alloc(0));
  fs.writeFileSync(path.join(files, 'short.pcx'), pcxFixture().subarray(0, 300));
  fs.writeFileSync(path.join(files, 'photo.jpg'), Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), randomBytes(6000, 3)]));
  // An image of another kind: a PNG picture, which starts neither as a PCX picture nor as a program.
  const pngDir = path.join(files, 'frames');
  execFileSync(path.join(nativeDir, 'vnxview'), ['--keys=', `--frames=${pngDir}`, 'demo.vnx'], { cwd: files });
  fs.renameSync(path.join(pngDir, '0001.png'), path.join(files, 'frame.png'));
  fs.rmSync(pngDir, { recursive: true });
  server = await serve(files);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  for (const dir of [files, downloads]) if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

async function load(query) {
  const page = await openPage(browser, downloads);
  await page.goto(`${server.url}index.html?${query}`);
  await settle(page);
  return page;
}

// The canvas and the native program's last frame for the same keys, the native frame scaled by
// the page's whole-number scale.
async function assertSameScreen(page, native) {
  const canvas = await canvasPixels(page);
  const frame = native.frames.at(-1);
  const scale = canvas.width / frame.width;
  assert.ok(Number.isInteger(scale) && scale >= 1, `scale ${scale}`);
  assert.equal(firstDifference(canvas, scaled(frame, scale)), null);
  return scale;
}

describe('screens, pixel for pixel against the native frames', () => {
  // Keys from the address, then keys pressed on the page; the native run gets both as --keys.
  const cases = [
    { name: 'the demo as it opens', file: 'demo.vnx', program: 'vnxview', scale: 2 },
    { name: 'the demo scrolled with the keys', file: 'demo.vnx', program: 'vnxview', pressed: ['PgDn', 'Down', 'Down'] },
    { name: 'the demo at its end and back up a row', file: 'demo.vnx', program: 'vnxview', pressed: ['End', 'Up'] },
    { name: 'keys from the address, then a key', file: 'tall.vnx', program: 'vnxview', keys: 'PgDn+Down', pressed: ['Down'] },
    { name: 'keys from the address separated by commas', file: 'tall.vnx', program: 'vnxview', keys: 'End,Up,Up' },
    { name: 'less than a screen, an incomplete last row', file: 'short.vnx', program: 'vnxview', pressed: ['Down'] },
    { name: 'a self-displaying file made by selfpack', file: 'tall-show', program: 'selfshow', pressed: ['PgDn', 'Down'] },
    { name: 'a PCX picture shown after its conversion', file: 'picture.pcx', program: 'pcxconv', scale: 4 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const page = await load(`file=${encodeURIComponent(c.file)}${c.keys ? `&keys=${c.keys}` : ''}`);
      assert.equal(await state(page), 'waiting');
      assert.equal(await page.evaluate(() => document.getElementById('screen').dataset.program), c.program);
      for (const key of c.pressed ?? []) assert.equal(await press(page, key), 'waiting');
      const keys = [...(c.keys ?? '').split(/[+,]/).filter(Boolean), ...(c.pressed ?? [])].join(' ');
      const args = c.program === 'selfshow' ? [] : c.program === 'pcxconv' ? [c.file, 'out.vga'] : [c.file];
      const extra = c.program === 'selfshow' ? [`--art=${c.file}`] : c.program === 'pcxconv' ? ['--show'] : [];
      const native = runNative(c.program, args, { cwd: files, keys, extra });
      const scale = await assertSameScreen(page, native);
      if (c.scale) assert.equal(scale, c.scale);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});

describe('the page', () => {
  test('Esc ends the program, shows what it printed and offers another file', async () => {
    const page = await load('file=demo.vnx');
    assert.equal(await press(page, 'Esc'), 'ended');
    const native = runNative('vnxview', ['demo.vnx'], { cwd: files });
    assert.equal(await printed(page), native.printed);
    assert.equal(await page.evaluate(() => document.body.classList.contains("ended")), true);
    assert.equal(await page.evaluate(() => document.getElementById('open-another').hidden), false);

    // The page is ready for the next file: a dropped one.
    const drop = () => page.evaluate(async (bytes) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.vnx'));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
    }, [...fs.readFileSync(path.join(files, 'tall.vnx'))]);
    assert.equal(await openedBy(page, drop), 'waiting');
    fs.copyFileSync(path.join(files, 'tall.vnx'), path.join(files, 'dropped.vnx'));
    await assertSameScreen(page, runNative('vnxview', ['dropped.vnx'], { cwd: files }));
    await page.close();
  });

  test('a file opened while another is shown takes its place and its keys', async () => {
    const page = await load('file=demo.vnx&keys=PgDn');
    const picker = await page.$('#file');
    assert.equal(await openedBy(page, () => picker.uploadFile(path.join(files, 'tall.vnx'))), 'waiting');
    assert.equal(await press(page, 'Down'), 'waiting');
    await assertSameScreen(page, runNative('vnxview', ['tall.vnx'], { cwd: files, keys: 'Down' }));
    assert.equal(await press(page, 'Esc'), 'ended');
    assert.equal(await printed(page), runNative('vnxview', ['tall.vnx'], { cwd: files }).printed);
    await page.close();
  });

  test('the touch buttons are the keys', async () => {
    const page = await openPage(browser);
    await page.setViewport({ width: 1600, height: 1000, hasTouch: true });
    await page.goto(`${server.url}index.html?file=tall.vnx`);
    await settle(page);
    for (const key of ['PgDn', 'Down']) {
      const before = await page.evaluate(() => Number(document.getElementById('screen').dataset.frames));
      await page.click(`#keys button[data-key="${key}"]`);
      assert.equal(await settle(page, before), 'waiting');
    }
    await assertSameScreen(page, runNative('vnxview', ['tall.vnx'], { cwd: files, keys: 'PgDn Down' }));
    await page.close();
  });

  test('the file picker, and the program chosen by hand', async () => {
    const page = await load('');
    assert.equal(await state(page), 'ready');
    await page.select('#program', 'vnxview');
    const picker = await page.$('#file');
    assert.equal(await openedBy(page, () => picker.uploadFile(path.join(files, 'tall-show'))), 'waiting');
    assert.equal(await page.evaluate(() => document.getElementById('screen').dataset.program), 'vnxview');
    await assertSameScreen(page, runNative('vnxview', ['tall-show'], { cwd: files }));
    await page.close();
  });

  test('a picture made into VNX art opens in vnxview at once, and saves as the native vnxmake makes it', async () => {
    const page = await load('');
    const picker = await page.$('#make-picture');
    assert.equal(await openedBy(page, () => picker.uploadFile(path.join(files, 'frame.png'))), 'waiting');
    assert.equal(await page.evaluate(() => document.getElementById('screen').dataset.program), 'vnxview');
    await assertSameScreen(page, runNative('vnxview', ['demo.vnx'], { cwd: files }));
    assert.match(await page.evaluate(() => document.getElementById('notice-text').textContent), /^vnxmake: made exactly/);
    await page.click('#save-vnx');
    const saved = await downloaded(path.join(downloads, 'frame.vnx'));
    execFileSync(path.join(nativeDir, 'vnxmake'), ['frame.png', 'native-made.vnx'], { cwd: files, stdio: 'ignore' });
    assert.deepEqual(saved, fs.readFileSync(path.join(files, 'native-made.vnx')));
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('pcxconv: the converted file downloads as the native program writes it', async () => {
    const page = await load('file=picture.pcx');
    assert.equal(await press(page, 'Esc'), 'ended');
    const native = runNative('pcxconv', ['picture.pcx', 'native.vga'], { cwd: files });
    assert.equal(await printed(page), native.printed);
    await page.click('#save-vga');
    const converted = await downloaded(path.join(downloads, 'picture.vga'));
    assert.deepEqual(converted, fs.readFileSync(path.join(files, 'native.vga')));
    await page.close();
  });
});

describe('sizes: each art pixel a whole block of device pixels on the screen itself', () => {
  // The page's screenshot is in device pixels: the art's part of it against the native frame.
  async function shownOnScreen(page) {
    await page.evaluate(() => document.activeElement.blur());  // no focus ring over the art
    const { box, art, ratio, scale } = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      return { box: canvas.getBoundingClientRect().toJSON(), art: canvas.dataset.art.split(',').map(Number),
               ratio: devicePixelRatio, scale: Number(canvas.dataset.scale) };
    });
    const screen = decodePng(await page.screenshot({ type: 'png' }));
    return { scale, picture: crop(screen, Math.round(box.left * ratio) + art[0], Math.round(box.top * ratio) + art[1], art[2], art[3]) };
  }

  const native = () => runNative('vnxview', ['demo.vnx'], { cwd: files }).frames[0];
  for (const [ratio, window, size, scale] of [
    [1, [1280, 800], 'fit', 1], [1.25, [1112, 776], 'fit', 2], [2, [1000, 700], 'fit', 2], [3, [390, 844], 'fit', 1],
    [3, [844, 390], 'fit', 2], [4, [960, 540], 'fit', 4], [1.25, [1112, 776], 'width', 2], [3, [390, 844], 'zoom', 3],
  ]) {
    test(`ratio ${ratio}, a ${window.join('×')} window, ${size}: ${scale}×`, async () => {
      const context = await browser.createBrowserContext();  // the size chosen is kept for its origin
      const page = await context.newPage();
      await page.setViewport({ width: window[0], height: window[1], deviceScaleFactor: ratio });
      await page.evaluateOnNewDocument((size, scale) => {
        localStorage.setItem('vga-art-viewer.size', size);
        localStorage.setItem('vga-art-viewer.zoom', String(scale));
      }, size, scale);
      await page.goto(`${server.url}index.html?file=demo.vnx`);
      await settle(page);
      const shown = await shownOnScreen(page);
      assert.equal(shown.scale, scale);
      // The part in sight, from the picture's top-left corner.
      const { width, height } = shown.picture;
      assert.equal(firstDifference(shown.picture, crop(scaled(native(), scale), 0, 0, width, height)), null);
      await context.close();
    });
  }
});

// The whole art as the native viewer shows it: scrolled down a row at a time, each frame's last
// art row is the next row of the whole art.
function nativeWholeArt(file, program, rows) {
  const visible = program === 'selfshow' ? 24 : 25;
  const downs = Array(Math.max(0, rows - visible)).fill('Down').join(' ');
  const native = program === 'selfshow'
    ? runNative('selfshow', [], { cwd: files, keys: downs, extra: [`--art=${file}`] })
    : runNative('vnxview', [file], { cwd: files, keys: downs });
  const width = native.frames[0].width, band = width * 16 * 4;
  const picture = { width, height: rows * 16, rgba: Buffer.alloc(rows * band) };
  for (let row = 0; row < rows; ++row) {
    const [frame, shownRow] = row < visible ? [native.frames[0], row] : [native.frames[row - visible + 1], visible - 1];
    frame.rgba.copy(picture.rgba, row * band, shownRow * band, (shownRow + 1) * band);
  }
  return picture;
}

describe('the whole piece', () => {
  const expected = nativeWholeArt('tall.vnx', 'vnxview', 60);
  const position = (page) => page.evaluate(() => document.getElementById('position').textContent);
  const scrollTop = (page) => page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return { y: Math.round(document.getElementById('art').scrollTop * devicePixelRatio), scale: Number(canvas.dataset.scale) };
  });

  for (const scale of [1, 2, 3]) {
    test(`its pixels are the native viewer's rows at ${scale}×, scrolled by the keys and the scroll bar`, async () => {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width: 1600, height: 1000 });
      await page.evaluateOnNewDocument((scale) => {
        localStorage.setItem('vga-art-viewer.view', 'whole');
        localStorage.setItem('vga-art-viewer.size', 'zoom');
        localStorage.setItem('vga-art-viewer.zoom', String(scale));
      }, scale);
      await page.goto(`${server.url}index.html?file=tall.vnx`);
      await settle(page);
      await page.waitForFunction(() => document.getElementById('view').getAttribute('aria-pressed') === 'true');
      const big = scaled(expected, scale);
      const check = async () => {
        const shown = await canvasPixels(page);
        const { y } = await scrollTop(page);
        const top = Math.min(y, big.height - shown.height);
        assert.equal(firstDifference(shown, crop(big, 0, top, shown.width, shown.height)), null, `at ${top}`);
        return top;
      };
      assert.equal(await check(), 0);
      const inSight = await page.evaluate(() => Number(document.getElementById('screen').dataset.art.split(',')[3]));
      assert.equal(await position(page), `rows 1–${Math.ceil(inSight / (16 * scale))} of 60`);
      for (const key of ['PageDown', 'ArrowDown', 'End', 'ArrowUp']) {
        await page.keyboard.press(key);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        await check();
      }
      assert.match(await position(page), / of 60$/);
      await page.evaluate(() => { document.getElementById('art').scrollTop = 123; });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await check();
      await context.close();
    });
  }

  test('4:3 stretches the program\'s screen and the whole piece alike, each scan line a whole number of device pixels', async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1600, height: 1000 });
    await page.goto(`${server.url}index.html?file=tall.vnx`);
    await settle(page);
    await page.click('#aspect');
    const [, , width, height] = await page.evaluate(() => document.getElementById('screen').dataset.art.split(',').map(Number));
    assert.equal(width % 640, 0);
    assert.equal(height, width * 3 / 4);
    await page.click('#view');
    await page.waitForFunction(() => document.getElementById('view').getAttribute('aria-pressed') === 'true');
    const { scale } = await scrollTop(page);
    // Each device row of the canvas is a scan line of the native rows, in order, none left out,
    // each shown 1.2 × scale times, rounded down or up.
    const lines = scaled(expected, scale);
    const picture = { width: lines.width, height: expected.height, rgba: Buffer.alloc(lines.width * 4 * expected.height) };
    for (let y = 0; y < expected.height; ++y) lines.rgba.copy(picture.rgba, y * lines.width * 4, y * scale * lines.width * 4, (y * scale + 1) * lines.width * 4);
    for (const key of [null, 'PageDown', 'End']) {
      if (key) await page.keyboard.press(key);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const shown = await canvasPixels(page);
      const stride = shown.width * 4;
      const sameAs = (y, line) => shown.rgba.compare(picture.rgba, line * stride, (line + 1) * stride, y * stride, (y + 1) * stride) === 0;
      let line = picture.rgba.length;  // the first row of the canvas: found among the scan lines
      for (let l = 0; l < picture.height && line === picture.rgba.length; ++l) if (sameAs(0, l)) line = l;
      assert.notEqual(line, picture.rgba.length, `${key}: the canvas's first row is no scan line`);
      const runs = [0];
      for (let y = 0; y < shown.height; ++y) {
        if (sameAs(y, line)) ++runs[runs.length - 1];
        else if (sameAs(y, line + 1)) { ++line; runs.push(1); }
        else assert.fail(`${key}: device row ${y} is neither scan line ${line} nor the next`);
      }
      for (const run of runs.slice(1, -1)) assert.ok(run === Math.floor(1.2 * scale) || run === Math.ceil(1.2 * scale), `${key}: ${runs}`);
      assert.ok(Math.abs(runs.length - shown.height / (1.2 * scale)) <= 2, `${key}: ${runs.length} scan lines in ${shown.height} rows`);
    }
    await context.close();
  });

  test('the program\'s view is a key away, its keys still its own; the view chosen comes first next time', async () => {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setViewport({ width: 1600, height: 1000 });
    await page.goto(`${server.url}index.html?file=tall.vnx&keys=PgDn`);
    await settle(page);
    assert.equal(await position(page), 'rows 26–50 of 60');
    await page.click('#view');
    await page.waitForFunction(() => document.getElementById('view').getAttribute('aria-pressed') === 'true');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'art');
    // The whole piece opens where the program stands.
    assert.equal((await scrollTop(page)).y, 25 * 16 * 2);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('view').getAttribute('aria-pressed')), 'false');
    assert.equal(await state(page), 'waiting');
    assert.equal(await press(page, 'Down'), 'waiting');
    await assertSameScreen(page, runNative('vnxview', ['tall.vnx'], { cwd: files, keys: 'PgDn Down' }));
    assert.equal(await position(page), 'rows 27–51 of 60');
    await page.click('#view');
    await page.waitForFunction(() => document.getElementById('view').getAttribute('aria-pressed') === 'true');

    const again = await context.newPage();
    await again.setViewport({ width: 1600, height: 1000 });
    await again.goto(`${server.url}index.html?file=tall-show`);
    await settle(again);
    await again.waitForFunction(() => document.getElementById('view').getAttribute('aria-pressed') === 'true');
    const shown = await canvasPixels(again);
    const whole = scaled(nativeWholeArt('tall-show', 'selfshow', 60), 2);
    assert.equal(firstDifference(shown, crop(whole, 0, 0, shown.width, shown.height)), null);
    await context.close();
  });
});

describe('several files', () => {
  const listed = (page) => page.evaluate(() => ({
    names: [...document.getElementById('file-list').options].map((option) => option.textContent),
    at: document.getElementById('file-count').textContent, shown: !document.getElementById('files').hidden,
    previous: document.getElementById('previous').disabled, next: document.getElementById('next').disabled,
  }));
  const runs = (page) => page.evaluate(() => Number(document.body.dataset.runs));
  const swipe = (page, across) => page.evaluate((across) => {
    const art = document.getElementById('art');
    const touch = (x) => new Touch({ identifier: 1, target: art, clientX: 600 + x, clientY: 400 });
    art.dispatchEvent(new TouchEvent('touchstart', { touches: [touch(0)], changedTouches: [touch(0)], bubbles: true }));
    art.dispatchEvent(new TouchEvent('touchend', { touches: [], changedTouches: [touch(across)], bubbles: true }));
  }, across);
  const credits = (page) => page.evaluate(() => ({ header: document.getElementById('art-title').textContent, tab: document.title,
                                                   markup: document.querySelectorAll('header b').length }));

  test('named in the address: next and previous by button, key and swipe, each with its SAUCE credits', async () => {
    const page = await load('file=tall.vnx&file=credited.vnx&file=picture.pcx');
    assert.deepEqual(await listed(page), { names: ['tall.vnx', 'credited.vnx', 'picture.pcx'], at: '1 of 3', shown: true,
                                           previous: true, next: false });
    assert.equal((await credits(page)).header, '');
    const moves = [
      [() => page.keyboard.press('n'), 'credited.vnx', 'vnxview'],
      [() => page.click('#next'), 'picture.pcx', 'pcxconv'],
      [() => swipe(page, 200), 'credited.vnx', 'vnxview'],  // to the right: the previous file
      [() => swipe(page, -200), 'picture.pcx', 'pcxconv'],
      [() => page.keyboard.press('p'), 'credited.vnx', 'vnxview'],
    ];
    for (const [move, file, program] of moves) {
      assert.equal(await openedBy(page, move), 'waiting', file);
      assert.equal(await page.evaluate(() => document.getElementById('screen').dataset.program), program);
      assert.equal((await listed(page)).names[await page.evaluate(() => document.getElementById('file-list').selectedIndex)], file);
    }
    await assertSameScreen(page, runNative('vnxview', ['credited.vnx'], { cwd: files }));
    // The credits as --info reads them.
    const info = Object.fromEntries(execFileSync(path.join(nativeDir, 'vnxview'), ['--info', 'credited.vnx'], { cwd: files, encoding: 'utf8' })
      .split('\n').filter((line) => line.includes(': ')).map((line) => [line.slice(0, line.indexOf(': ')), line.slice(line.indexOf(': ') + 2)]));
    const expected = `${info.Title} by ${info.Author} (${info.Group})`;
    assert.equal(expected, 'Café at <b>Dusk</b> by A. Painter (Night Crew)');
    assert.deepEqual(await credits(page), { header: expected, tab: `${expected} — credited.vnx — VGA art viewer`, markup: 0 });
    // Past the first file there is none before it; Esc leaves n and p working.
    assert.equal(await openedBy(page, () => page.keyboard.press('p')), 'waiting');
    assert.equal((await listed(page)).previous, true);
    const before = await runs(page);
    await page.keyboard.press('p');
    assert.equal(await runs(page), before);
    assert.equal(await press(page, 'Esc'), 'ended');
    assert.equal(await openedBy(page, () => page.keyboard.press('n')), 'waiting');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('a folder the server lists, and a listing of its own: names as text, other sites left out', async () => {
    const page = await openPage(browser);
    const requested = [];
    page.on('request', (request) => requested.push(request.url()));
    await page.goto(`${server.url}index.html?file=gallery/&file=picks.json`);
    await settle(page);
    // The folder's files in its listing's order, its subfolder left out; then the listing's own.
    assert.deepEqual((await listed(page)).names, ['<b>ten.vnx', 'a.vnx', 'b.vnx', 'credited.vnx', 'gallery/a.vnx']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#files b').length), 0);
    assert.match(await page.evaluate(() => document.getElementById('notice').innerText),
                 /picks\.json: left out what isn't a file beside the listing: https:\/\/example\.invalid\/art\.vnx, \/demo\.vnx/);
    await assertSameScreen(page, runNative('vnxview', ['tall.vnx'], { cwd: files }));
    await page.select('#file-list', 'credited.vnx');
    await page.waitForFunction(() => document.getElementById('art-title').textContent !== '');
    assert.equal(await settle(page), 'waiting');
    assert.deepEqual(requested.filter((url) => !url.startsWith(server.url)), []);
    await page.close();
  });

  test('several files picked', async () => {
    const page = await load('');
    const picker = await page.$('#file');
    assert.equal(await openedBy(page, () => picker.uploadFile(path.join(files, 'credited.vnx'), path.join(files, 'tall-show'))), 'waiting');
    assert.deepEqual((await listed(page)).names, ['credited.vnx', 'tall-show']);
    assert.equal(await openedBy(page, () => page.click('#next')), 'waiting');
    assert.equal(await page.evaluate(() => document.getElementById('screen').dataset.program), 'selfshow');
    assert.equal((await credits(page)).header, '');
    await page.close();
  });
});

describe('keyboard, screen readers and browser keys', () => {
  test('Tab reaches every control and leaves the art; the art shows a focus ring', async () => {
    const page = await load('file=demo.vnx');
    const reached = [];
    await page.evaluate(() => document.activeElement.blur());
    for (let i = 0; i < 20; ++i) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    for (const id of ['open', 'open-folder', 'view', 'size', 'zoom-out', 'zoom-in', 'program', 'aspect', 'save-png', 'art']) {
      assert.ok(reached.includes(id), `${id} not reached by Tab: ${reached.join(' ')}`);
    }
    const afterArt = reached[reached.indexOf('art') + 1];
    assert.notEqual(afterArt, 'art');
    await page.focus('#art');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'art');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'art');
    assert.notEqual(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), 'none');
    assert.match(await page.evaluate(() => document.getElementById('live').textContent), /vnxview shows demo\.vnx/);
    await page.close();
  });

  test('the art takes the viewers\' keys and typed characters, the browser keeps its own', async () => {
    const page = await load('file=tall.vnx');
    const prevented = (init) => page.evaluate((init) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      document.getElementById('art').dispatchEvent(event);
      return event.defaultPrevented;
    }, init);
    const browserKeys = [
      { key: 'F5' }, { key: 'F3' }, { key: 'F6' }, { key: 'F1' }, { key: 'F12' }, { key: 'Tab' }, { key: ' ' },
      ...['r', 'f', 'l', 'p', 's', 'd', 'c', 'v', 't', 'w'].map((key) => ({ key, ctrlKey: true })),
      { key: 'ArrowLeft', altKey: true }, { key: 'l', metaKey: true }, { key: 'PageDown', ctrlKey: true },
    ];
    for (const init of browserKeys) assert.equal(await prevented(init), false, JSON.stringify(init));
    for (const key of ['ArrowDown', 'ArrowUp', 'PageDown', 'PageUp', 'Home', 'End', 'Enter', 'Backspace', 'a', 'Z', '7']) {
      assert.equal(await prevented({ key }), true, key);
    }
    await page.close();
  });

  test('after Esc the screen stays, dimmed, and focus is on "View again", which shows the file anew', async () => {
    const page = await load('file=tall.vnx&keys=PgDn');
    assert.equal(await press(page, 'Esc'), 'ended');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'view-again');
    assert.equal(await page.evaluate(() => document.getElementById('screen').hidden), false);
    assert.match(await page.evaluate(() => document.getElementById('live').textContent), /vnxview ended/);
    const before = await page.evaluate(() => Number(document.body.dataset.runs));
    await page.keyboard.press('Enter');
    await page.waitForFunction((r) => Number(document.body.dataset.runs) > r, {}, before);
    assert.equal(await settle(page), 'waiting');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'art');
    await assertSameScreen(page, runNative('vnxview', ['tall.vnx'], { cwd: files }));
    await page.close();
  });

  test('every control shown is at least 44 CSS pixels each way, on a laptop and on a phone', async () => {
    for (const viewport of [{ width: 1280, height: 800 }, { width: 390, height: 844, deviceScaleFactor: 3, hasTouch: true, isMobile: true }]) {
      const page = await openPage(browser);
      await page.setViewport(viewport);
      await page.goto(`${server.url}index.html?file=demo.vnx`);
      await settle(page);
      if (viewport.width < 600) await page.click('#menu-button');
      const small = await page.evaluate(() => [...document.querySelectorAll('button, select, input[type=checkbox]')]
        .map((element) => ({ id: element.id || element.dataset.key || element.tagName,
                             box: (element.closest('label') || element).getBoundingClientRect() }))
        .filter(({ box }) => box.width > 0 && (box.width < 44 || box.height < 44))
        .map(({ id, box }) => `${id} ${box.width}×${box.height}`));
      assert.deepEqual(small, [], `at ${viewport.width}×${viewport.height}`);
      await page.close();
    }
  });

  test('the page\'s policy lets its own inline script run and no other', () => {
    const html = fs.readFileSync(path.join(siteDir, 'index.html'), 'utf8');
    const policy = /http-equiv="Content-Security-Policy"\s+content="([^"]*)"/.exec(html)[1];
    const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)]
      .map(([, text]) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`);
    assert.equal(inline.length, 1);
    assert.deepEqual(policy.match(/'sha256-[^']*'/g), inline);
  });

  test('without JavaScript or WebAssembly, or without the module\'s files, the page says so', async () => {
    const page = await openPage(browser);
    await page.setJavaScriptEnabled(false);
    await page.goto(`${server.url}index.html`);
    assert.match(await page.evaluate(() => document.body.innerText), /turn JavaScript on/);
    await page.close();

    const noWasm = await openPage(browser);
    await noWasm.evaluateOnNewDocument(() => { delete globalThis.WebAssembly; });
    await noWasm.goto(`${server.url}index.html?file=demo.vnx`);
    await noWasm.waitForFunction(() => document.body.dataset.state === 'failed');
    assert.match(await noWasm.evaluate(() => document.getElementById('message').innerText), /can’t run WebAssembly/);
    await noWasm.close();

    // The module's loader and the module itself, each missing from the server.
    for (const missing of ['toolkit.js', 'toolkit.wasm']) {
      const lacking = await serve(files, { without: [missing] });
      const page = await openPage(browser);
      await page.goto(`${lacking.url}index.html?file=demo.vnx`);
      await page.waitForFunction(() => document.body.dataset.state === 'failed');
      assert.match(await page.evaluate(() => document.getElementById('message').innerText),
                   /The viewer could not start[\s\S]*could not be loaded or started/, missing);
      await page.close();
      await lacking.close();
    }
  });
});

describe('messages in sight while the art is shown', () => {
  // `says` is what the bar over the art must hold; `native` adds the native program's warnings.
  const cases = [
    { file: 'frame.png', says: /frame\.png: this looks like a PNG picture, not art/ },
    { file: 'photo.jpg', says: /photo\.jpg: this looks like a JPEG picture, not art/ },
    { file: 'empty.vnx', says: /empty\.vnx: the file is empty\./ },
    { file: 'short.pcx', native: ['short.pcx', 'out.vga'], says: /the picture data ends after \d+ of 64000 pixels/ },
  ];
  for (const c of cases) {
    test(c.file, async () => {
      const page = await load(`file=${c.file}`);
      assert.equal(await state(page), 'waiting');
      const notice = await page.evaluate(() => {
        const bar = document.getElementById('notice'), box = bar.getBoundingClientRect();
        const stage = document.getElementById('stage').getBoundingClientRect();
        return { text: bar.innerText, hidden: bar.hidden, inSight: box.height > 0 && box.top >= stage.top && box.top < stage.bottom };
      });
      assert.equal(notice.hidden, false);
      assert.ok(notice.inSight);
      assert.match(notice.text, c.says);
      if (c.native) {
        const native = runNative('pcxconv', c.native, { cwd: files });
        for (const line of native.printed.split('\n').filter((l) => l.includes('warning'))) assert.ok(notice.text.includes(line), line);
      }
      await page.click('#notice-close');
      assert.equal(await page.evaluate(() => document.getElementById('notice').hidden), true);
      await page.close();
    });
  }

  test('saving art that has no rows says so over the screen', async () => {
    const page = await load('file=empty.vnx');
    await page.click('#notice-close');
    await page.click('#save-png');
    await page.waitForFunction(() => !document.getElementById('notice').hidden);
    assert.match(await page.evaluate(() => document.getElementById('notice').innerText), /empty\.vnx: the file has no art rows to save\./);
    assert.equal(await state(page), 'waiting');
    await page.close();
  });
});

describe('the DOS programs', () => {
  test('download as the native build makes them', async () => {
    const page = await load('');
    for (const name of ['VNXVIEW.EXE', 'SELFSHOW.EXE', 'PCXCONV.EXE']) {
      await page.click(`#downloads a[href="dos/${name}"]`);
      const program = await downloaded(path.join(downloads, name));
      assert.deepEqual(program, fs.readFileSync(path.join(nativeDir, 'dos', name)), name);
    }
    await page.close();
  });
});

describe('the whole art as PNG, against the native viewer\'s screens row by row', () => {
  // The viewer shows `visible` rows of art; scrolled down a row at a time, each frame's last art
  // row is the next row of the whole art.
  const cases = [
    { file: 'tall.vnx', program: 'vnxview', rows: 60, visible: 25, saved: 'tall.png' },
    { file: 'short.vnx', program: 'vnxview', rows: 8, visible: 25, saved: 'short.png' },
    { file: 'tall-show', program: 'selfshow', rows: 60, visible: 24, saved: 'tall-show.png', whileShown: true },
  ];
  for (const c of cases) {
    test(`${c.file} (${c.program})`, async () => {
      const page = await load(`file=${c.file}`);
      if (!c.whileShown) assert.equal(await press(page, 'Esc'), 'ended');
      await page.click('#save-png');
      const picture = decodePng(await downloaded(path.join(downloads, c.saved)));

      const downs = Array(Math.max(0, c.rows - c.visible)).fill('Down').join(' ');
      const native = c.program === 'selfshow'
        ? runNative('selfshow', [], { cwd: files, keys: downs, extra: [`--art=${c.file}`] })
        : runNative('vnxview', [c.file], { cwd: files, keys: downs });
      const width = native.frames[0].width, band = width * 16 * 4;
      const expected = { width, height: c.rows * 16, rgba: Buffer.alloc(c.rows * band) };
      for (let row = 0; row < c.rows; ++row) {
        const [frame, shownRow] = row < c.visible ? [native.frames[0], row] : [native.frames[row - c.visible + 1], c.visible - 1];
        frame.rgba.copy(expected.rgba, row * band, shownRow * band, (shownRow + 1) * band);
      }
      assert.equal(firstDifference(picture, expected), null);
      if (c.whileShown) {  // the keys still reach the viewer
        await page.focus('#art');
        assert.equal(await press(page, 'Down'), 'waiting');
      }
      await page.close();
    });
  }
});

describe('the whole art\'s PNG, made in a worker', () => {
  // A PNG's header, palette and inflated rows, the rows hashed as they stream.
  async function pngParts(bytes) {
    const chunks = [];
    for (let offset = 8; offset < bytes.length;) {
      const length = bytes.readUInt32BE(offset);
      chunks.push({ type: bytes.toString('latin1', offset + 4, offset + 8), body: bytes.subarray(offset + 8, offset + 8 + length) });
      offset += 12 + length;
    }
    const hash = createHash('sha256');
    const inflate = zlib.createInflate();
    inflate.on('data', (data) => hash.update(data));
    const ended = new Promise((resolve, reject) => { inflate.on('end', resolve); inflate.on('error', reject); });
    for (const c of chunks.filter((c) => c.type === 'IDAT')) inflate.write(c.body);
    inflate.end();
    await ended;
    return { header: chunks[0].body.toString('hex'), palette: chunks.find((c) => c.type === 'PLTE').body.toString('hex'),
             rows: hash.digest('hex') };
  }

  test('9 MB of art: the page keeps ticking, and the picture is the native export\'s', async () => {
    const big = path.join(files, 'nine.vnx');
    fs.writeFileSync(big, longVnxFixture((9 << 20) / 160));  // 58,982 rows, a picture 943,712 pixels tall
    // The native export runs beside the page's.
    const nativeExport = execFileAsync(path.join(nativeDir, 'vnxview'), ['--png=nine-native.png', 'nine.vnx'], { cwd: files });
    const page = await load('file=nine.vnx');
    const ticker = await startTicker(page);
    await page.click('#save-png');
    // A picture this tall is asked about first.
    await page.waitForFunction(() => !document.getElementById('export-go').hidden);
    assert.match(await page.evaluate(() => document.getElementById('export-text').textContent), /taller than the 32,767 pixels/);
    await page.click('#export-go');
    const saved = await downloaded(path.join(downloads, 'nine.png'), 120000);
    const longest = await ticker.longestGap();
    assert.ok(longest < 200, `the page stopped for ${longest} ms`);
    await nativeExport;
    const [web, native] = await Promise.all([pngParts(saved), pngParts(fs.readFileSync(path.join(files, 'nine-native.png')))]);
    assert.deepEqual(web, native);
    for (const name of ['nine.vnx', 'nine-native.png']) fs.rmSync(path.join(files, name));
    await page.close();
  });

  test('noise across several pieces, the last one short', async () => {
    fs.writeFileSync(path.join(files, 'noisy.vnx'), randomBytes(4289 + 260 * 160, 13));  // 260 rows: ten screens and more
    const page = await load('file=noisy.vnx');
    await page.click('#save-png');
    const saved = await downloaded(path.join(downloads, 'noisy.png'));
    execFileSync(path.join(nativeDir, 'vnxview'), ['--png=noisy-native.png', 'noisy.vnx'], { cwd: files });
    assert.deepEqual(await pngParts(saved), await pngParts(fs.readFileSync(path.join(files, 'noisy-native.png'))));
    await page.close();
  });

  test('without its compressing workers\' module it says so over the art, which stays', async () => {
    const lacking = await serve(files, { without: ['final_block.wasm'] });
    const page = await openPage(browser, downloads);
    await page.goto(`${lacking.url}index.html?file=demo.vnx`);
    await settle(page);
    await page.click('#save-png');
    await page.waitForFunction(() => !document.getElementById('notice').hidden);
    assert.match(await page.evaluate(() => document.getElementById('notice').innerText),
                 /The picture of demo\.vnx could not be made: final_block\.wasm: 404/);
    await page.focus('#art');
    assert.equal(await press(page, 'Down'), 'waiting');
    await page.close();
    await lacking.close();
  });

  test('Cancel stops it and leaves the art shown', async () => {
    const page = await load('file=demo.vnx');
    await page.click('#save-png');
    await page.click('#export-cancel');
    assert.equal(await page.evaluate(() => document.getElementById('export').hidden), true);
    assert.equal(await page.evaluate(() => document.getElementById('save-png').disabled), false);
    assert.equal(await state(page), 'waiting');
    await page.close();
  });
});

describe('bad input: the program\'s own messages, and the page stays usable', () => {
  const cases = [
    { file: 'empty.vnx', program: 'vnxview' },
    { file: 'noise.bin', program: 'vnxview' },
    { file: 'frame.png', program: 'vnxview' },
    { file: 'empty.pcx', program: 'pcxconv' },
    { file: 'short.pcx', program: 'pcxconv' },
  ];
  for (const c of cases) {
    test(`${c.file} (${c.program})`, async () => {
      const page = await load(`file=${c.file}`);
      if (await state(page) === 'waiting') {
        assert.ok((await canvasPixels(page)).width > 0);
        assert.equal(await press(page, 'Esc'), 'ended');
      }
      const args = c.program === 'pcxconv' ? [c.file, 'bad.vga'] : [c.file];
      const native = runNative(c.program, args, { cwd: files });
      assert.equal(await printed(page), native.printed);
      assert.equal(await page.evaluate(() => document.body.dataset.status), String(native.status));
      fs.rmSync(path.join(files, 'bad.vga'), { force: true });

      const picker = await page.$('#file');
      assert.equal(await openedBy(page, () => picker.uploadFile(path.join(files, 'demo.vnx'))), 'waiting');
      await assertSameScreen(page, runNative('vnxview', ['demo.vnx'], { cwd: files }));
      await page.close();
    });
  }

  test('a 100 MB file is shown and left', async () => {
    const big = path.join(files, 'big.vnx');
    const chunk = randomBytes(1 << 20, 9);
    const out = fs.openSync(big, 'w');
    for (let i = 0; i < 100; ++i) fs.writeSync(out, chunk);
    fs.closeSync(out);
    const page = await load('file=big.vnx&keys=End');
    assert.equal(await state(page), 'waiting');
    await assertSameScreen(page, runNative('vnxview', ['big.vnx'], { cwd: files, keys: 'End' }));
    assert.equal(await press(page, 'Esc'), 'ended');
    fs.rmSync(big);
    await page.close();
  });

  test('a bad key name in the address is reported', async () => {
    const page = await load('file=demo.vnx&keys=Down+Sideways');
    assert.equal(await state(page), 'ended');
    assert.match(await printed(page), /Sideways/);
    await page.close();
  });

  // ?file= reaches only files beside the page: nothing is fetched from another origin.
  for (const name of ['https://example.invalid/art.vnx', '//example.invalid/art.vnx', '/demo.vnx', '\\\\example.invalid\\a',
                      'missing.vnx']) {
    test(`?file=${name} is refused`, async () => {
      const page = await openPage(browser);
      const requested = [];
      page.on('request', (request) => requested.push(request.url()));
      await page.goto(`${server.url}index.html?file=${encodeURIComponent(name)}`);
      assert.equal(await settle(page), 'ended');
      assert.match(await page.evaluate(() => document.getElementById('message-title').textContent), /^Can't open/);
      assert.deepEqual(requested.filter((url) => !url.startsWith(server.url)), []);
      await page.close();
    });
  }

  test('what a program prints is shown as text, never as markup', async () => {
    const name = '<img src=x onerror=alert(1)>.pcx';
    fs.writeFileSync(path.join(files, name), Buffer.alloc(0));
    const page = await load(`file=${encodeURIComponent(name)}`);
    if (await state(page) === 'waiting') assert.equal(await press(page, 'Esc'), 'ended');
    assert.ok((await printed(page)).includes(name));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#message img').length), 0);
    await page.close();
  });
});
