// The page in headless Chromium: each program's screens on the canvas against the native
// program's --frames of the same keys, scaled by the same whole number; bad files; downloads.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  canvasPixels, decodePng, demoVnx, firstDifference, launchBrowser, openedBy, openPage, pcxFixture, press, printed,
  nativeDir, randomBytes, runNative, scaled, selfpack, serve, settle, state, vnxFixture,
} from './support.mjs';

let browser, server, files, downloads;

before(async () => {
  files = fs.mkdtempSync(path.join(os.tmpdir(), 'art-page-files-'));
  downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'art-page-downloads-'));
  fs.copyFileSync(demoVnx, path.join(files, 'demo.vnx'));
  fs.writeFileSync(path.join(files, 'tall.vnx'), vnxFixture(60));
  fs.writeFileSync(path.join(files, 'short.vnx'), vnxFixture(7, 37));
  selfpack(path.join(files, 'tall.vnx'), path.join(files, 'tall-show'));
  fs.writeFileSync(path.join(files, 'picture.pcx'), pcxFixture());
  fs.writeFileSync(path.join(files, 'noise.bin'), randomBytes(10000, 5));
  fs.writeFileSync(path.join(files, 'empty.vnx'), Buffer.alloc(0));
  fs.writeFileSync(path.join(files, 'empty.pcx'), Buffer.alloc(0));
  fs.writeFileSync(path.join(files, 'short.pcx'), pcxFixture().subarray(0, 300));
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
    assert.equal(await page.evaluate(() => document.getElementById('screen').hidden), true);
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
    const page = await load('file=tall.vnx');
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

  test('the 4:3 option stretches the shown picture, not the backing store', async () => {
    const page = await load('file=demo.vnx');
    await page.click('#aspect');
    const shown = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      return { width: canvas.width, height: canvas.height, cssWidth: canvas.clientWidth, cssHeight: canvas.clientHeight };
    });
    assert.equal(shown.width % 640, 0);
    assert.equal(shown.height, shown.width * 400 / 640);
    assert.equal(shown.cssHeight, shown.cssWidth * 3 / 4);
    await page.close();
  });

  test('pcxconv: the converted file downloads as the native program writes it', async () => {
    const page = await load('file=picture.pcx');
    assert.equal(await press(page, 'Esc'), 'ended');
    const native = runNative('pcxconv', ['picture.pcx', 'native.vga'], { cwd: files });
    assert.equal(await printed(page), native.printed);
    await page.click('#save-vga');
    const downloaded = await waitForFile(path.join(downloads, 'picture.vga'));
    assert.deepEqual(downloaded, fs.readFileSync(path.join(files, 'native.vga')));
    await page.close();
  });
});

describe('the DOS programs', () => {
  test('download as the native build makes them', async () => {
    const page = await load('');
    for (const name of ['VNXVIEW.EXE', 'SELFSHOW.EXE', 'PCXCONV.EXE']) {
      await page.click(`#downloads a[href="dos/${name}"]`);
      const downloaded = await waitForFile(path.join(downloads, name));
      assert.deepEqual(downloaded, fs.readFileSync(path.join(nativeDir, 'dos', name)), name);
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
      const picture = decodePng(await waitForFile(path.join(downloads, c.saved)));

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
      if (c.whileShown) assert.equal(await press(page, 'Down'), 'waiting');  // the keys still reach the viewer
      await page.close();
    });
  }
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

async function waitForFile(file) {
  for (let i = 0; i < 200; ++i) {
    if (fs.existsSync(file)) return fs.readFileSync(file);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${file} was not downloaded`);
}
