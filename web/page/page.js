// The page: opens a file (picker, drop, or ?file=), runs the program that shows it in a fresh
// instance of the module, draws each screen on the canvas at a whole-number scale and hands the
// program the user's keys.
(() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const ui = {
    file: $('file'), program: $('program'), aspect: $('aspect'), savePng: $('save-png'), saveVga: $('save-vga'),
    status: $('status'), stage: $('stage'), canvas: $('screen'), message: $('message'),
    messageTitle: $('message-title'), messageText: $('message-text'), printed: $('printed'),
    openAnother: $('open-another'), keys: $('keys'),
  };
  const context = ui.canvas.getContext('2d', { alpha: false });

  // The module is compiled once; each run instantiates it anew, with zeroed static storage as a
  // new process has, so that nothing a program left behind (or a run that failed) reaches the next.
  const compiled = (async () => {
    const response = await fetch('toolkit.wasm', { credentials: 'same-origin' });
    if (!response.ok) throw new Error(`toolkit.wasm: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
  })();

  // ---- the screen ----

  let frame = null;       // the last screen's size: { width, height }
  // The frame at its own size, enlarged onto the canvas by a whole number with no smoothing.
  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d', { alpha: false });
  let sourceImage = null;
  // For the benchmark: when the page became interactive, and from each key to its frame drawn
  // and to the next display refresh after it.
  const timing = { interactiveAt: 0, keyAt: 0, latencies: [], refreshLatencies: [] };

  function fitScale(width, height) {
    const ratio = window.devicePixelRatio || 1;
    const room = ui.stage.getBoundingClientRect();
    const shownHeight = ui.aspect.checked ? width * 3 / 4 : height;
    const scale = Math.floor(Math.min((room.width * ratio) / width, (room.height * ratio) / shownHeight));
    return Math.max(1, scale);
  }

  // A new frame, 8-bit RGB, into the source canvas as opaque RGBA.
  function load(rgb, width, height) {
    if (source.width !== width || source.height !== height || !sourceImage) {
      source.width = width;
      source.height = height;
      sourceImage = sourceContext.createImageData(width, height);
    }
    const out = new Uint32Array(sourceImage.data.buffer);
    for (let p = 0, i = 0; p < out.length; ++p, i += 3) out[p] = 0xff000000 | (rgb[i + 2] << 16) | (rgb[i + 1] << 8) | rgb[i];
    sourceContext.putImageData(sourceImage, 0, 0);
  }

  function draw() {
    if (!frame) return;
    const { width, height } = frame;
    const scale = fitScale(width, height);
    const outWidth = width * scale, outHeight = height * scale;
    if (ui.canvas.width !== outWidth || ui.canvas.height !== outHeight) {
      ui.canvas.width = outWidth;
      ui.canvas.height = outHeight;
    }
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, outWidth, outHeight);
    const ratio = window.devicePixelRatio || 1;
    const shownWidth = outWidth / ratio, shownHeight = (ui.aspect.checked ? outWidth * 3 / 4 : outHeight) / ratio;
    // A window too small for even the frame's own size shows it smaller rather than cut.
    const room = ui.stage.getBoundingClientRect();
    const shrink = Math.min(1, room.width / shownWidth, room.height / shownHeight) || 1;
    ui.canvas.style.width = `${shownWidth * shrink}px`;
    ui.canvas.style.height = `${shownHeight * shrink}px`;
    ui.canvas.dataset.frames = String(Number(ui.canvas.dataset.frames || 0) + 1);
  }

  function showFrame(rgb, width, height) {
    frame = { width, height };
    load(rgb, width, height);
    draw();
    if (shown && !savingPng) ui.savePng.disabled = false;  // the viewer took the file: its art can be saved
    if (timing.keyAt) {
      const keyAt = timing.keyAt;
      timing.latencies.push(performance.now() - keyAt);
      requestAnimationFrame(() => timing.refreshLatencies.push(performance.now() - keyAt));
      timing.keyAt = 0;
    }
  }

  window.addEventListener('resize', draw);
  // Moved to a screen of another pixel density: the whole-number scale is counted in its pixels.
  (function watchDensity() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      draw();
      watchDensity();
    }, { once: true });
  })();
  ui.aspect.addEventListener('change', () => { draw(); focusScreen(); });

  // ---- keys ----

  const pending = [];
  let waiting = null;  // resolves the program's key read

  function pressKey(name, at = performance.now()) {
    if (!run) return;
    timing.keyAt = at;
    if (waiting) {
      const resume = waiting;
      waiting = null;
      setState('running');
      resume(name);
    } else {
      pending.push(name);
    }
  }

  function nextKey() {
    if (pending.length) return Promise.resolve(pending.shift());
    setState('waiting');
    return new Promise((resolve) => { waiting = resolve; });
  }

  const kNamedKeys = {
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', PageUp: 'PgUp', PageDown: 'PgDn',
    Home: 'Home', End: 'End', Escape: 'Esc', Insert: 'Ins', Delete: 'Del', Enter: 'Enter', Tab: 'Tab',
    Backspace: 'Backspace', ' ': '0x20',
  };

  // The key's name as the stand-in's key scripts have it, or null for keys the PC has no use for.
  function keyName(event) {
    if (event.metaKey || event.altKey) return null;
    if (event.ctrlKey) return /^[a-z]$/i.test(event.key) ? `^${event.key.toUpperCase()}` : null;
    if (/^F([1-9]|10)$/.test(event.key)) return event.key;
    if (kNamedKeys[event.key]) return kNamedKeys[event.key];
    return event.key.length === 1 && event.key > ' ' && event.key < '\x7f' ? event.key : null;
  }

  document.addEventListener('keydown', (event) => {
    if (!run || event.target.closest('input, select, textarea, button')) return;
    const name = keyName(event);
    if (!name) return;
    event.preventDefault();
    // A held key's repeats wait for the program to catch up, so that letting go stops the scrolling.
    if (event.repeat && pending.length) return;
    pressKey(name, event.timeStamp);
  });

  for (const button of ui.keys.querySelectorAll('button')) {
    button.addEventListener('click', () => { pressKey(button.dataset.key); focusScreen(); });
  }

  function focusScreen() {
    if (!ui.canvas.hidden) ui.canvas.focus({ preventScroll: true });
  }

  function bell() {
    ui.stage.classList.add('bell');
    setTimeout(() => ui.stage.classList.remove('bell'), 120);
  }

  // ---- a run ----

  let run = null;       // the run in progress: { id }
  let runs = 0;
  let opened = null;    // the file on show: { name, bytes, program, keys }
  let lastModule = null;  // the instance of the last run, which holds its files
  let shown = null;       // the art a viewer shows or showed last, for its whole-art picture: { file, program }
  let savingPng = false;

  function setState(state) {
    document.body.dataset.state = state;
    if (!timing.interactiveAt && (state === 'waiting' || state === 'ready')) timing.interactiveAt = performance.now();
  }

  function showMessage(title, text, printed) {
    ui.canvas.hidden = true;
    ui.keys.hidden = true;
    ui.message.hidden = false;
    ui.messageTitle.textContent = title;
    ui.messageText.textContent = text;
    ui.printed.textContent = printed;  // text, never markup: what a program prints stays as printed
    ui.openAnother.hidden = false;
  }

  // A new instance of the module, its screen and keys the page's while run `id` is the run in
  // progress: an instance left behind by another file never draws or takes a key again.
  function newInstance(id) {
    const current = () => id !== undefined && run?.id === id;
    return createToolkit({
      instantiateWasm(imports, done) {
        compiled.then((module) => WebAssembly.instantiate(module, imports)).then((instance) => done(instance));
        return {};
      },
      showFrame(rgb, width, height) { if (current()) showFrame(rgb, width, height); },
      nextKey() { return current() ? nextKey() : new Promise(() => {}); },
      bell() { if (current()) bell(); },
      print() {}, printErr(text) { console.warn(text); },
    });
  }

  // A name safe to give the program in its working folder: the last part of the file's name.
  function localName(name) {
    const last = String(name).split(/[\\/]/).pop();
    return last && last !== '.' && last !== '..' ? last : 'file';
  }

  function outputName(input) {
    const stem = input.replace(/\.[^.]*$/, '') || input;
    const name = `${stem}.vga`;
    return name.toLowerCase() === input.toLowerCase() ? `${input}.vga` : name;
  }

  async function start(file) {
    const id = ++runs;
    document.body.dataset.runs = String(id);
    opened = file;
    run = { id };
    pending.length = 0;
    waiting = null;
    lastModule = null;
    shown = null;
    ui.savePng.disabled = true;
    ui.saveVga.hidden = true;
    setState('starting');
    let module;
    let program = file.program;
    const name = localName(file.name);
    try {
      module = await newInstance(id);
      if (run?.id !== id) return;
      module.FS.mkdir('/work');
      module.FS.chdir('/work');
      module.FS.writeFile(name, file.bytes);
      program ||= module.ccall('web_program_for', 'string', ['string'], [name]);
    } catch (error) {
      finish(id, null, program || 'the page', name, -1, `${error.message || error}\n`);
      return;
    }
    ui.status.textContent = `${program} — ${name}`;
    ui.message.hidden = true;
    ui.canvas.hidden = false;
    ui.keys.hidden = false;
    ui.canvas.dataset.program = program;
    if (program !== 'pcxconv') shown = { file, program };
    frame = null;
    focusScreen();
    const output = outputName(name);
    let status = -1, printed = '';
    try {
      setState('running');
      status = await module.ccall('web_run', 'number', ['string', 'string', 'string', 'string'],
                                  [program, name, file.keys || '', output], { async: true });
      printed = module.ccall('web_printed', 'string', [], []);
    } catch (error) {
      printed = `The program stopped: ${error.message || error}\n`;
    }
    finish(id, module, program, name, status, printed, output);
  }

  function finish(id, module, program, name, status, printed, output) {
    if (run?.id !== id) return;  // another file was opened meanwhile
    run = null;
    lastModule = module;
    const ended = status === 0 ? `${program} ended` : status < 0 ? `${program} could not run` : `${program} ended with status ${status}`;
    ui.status.textContent = `${ended} — ${name}`;
    let text = 'Open another file, or drop one here.';
    if (module && program === 'pcxconv' && status === 0) {
      ui.saveVga.hidden = false;
      ui.saveVga.dataset.name = output;
      text = `The picture was converted to ${output}. Save it, or open another file.`;
    }
    showMessage(`${name}: ${ended}`, text, printed);
    document.body.dataset.status = String(status);
    setState('ended');
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // ---- the whole art as PNG ----

  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });

  function pngChunk(type, body) {
    const chunk = new Uint8Array(12 + body.length);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
    chunk.set(body, 8);
    let crc = 0xffffffff;
    for (let i = 4; i < 8 + body.length; ++i) crc = crcTable[(crc ^ chunk[i]) & 0xff] ^ (crc >>> 8);
    view.setUint32(8 + body.length, (crc ^ 0xffffffff) >>> 0);
    return chunk;
  }

  // The art is drawn a screen at a time and compressed as it comes, so that tall art needs no
  // canvas of its height and no picture of it whole in memory.
  async function wholeArtPng(file, program) {
    const module = await newInstance();
    module.FS.mkdir('/work');
    module.FS.chdir('/work');
    const name = localName(file.name);
    module.FS.writeFile(name, file.bytes);
    const rows = module.ccall('web_whole_art', 'number', ['string', 'string'], [program, name]);
    if (rows <= 0) return null;
    const width = module._web_whole_art_width();
    const step = module._web_whole_art_screen_rows();
    const compressor = new CompressionStream('deflate');
    const compressed = new Response(compressor.readable).arrayBuffer();
    const writer = compressor.writable.getWriter();
    let height = 0;
    for (let first = 0; first < rows; first += step) {
      const count = Math.min(step, rows - first);
      const pointer = module._web_whole_art_rows(first, count);
      const lineBytes = width * 3;
      const pixels = module.HEAPU8.subarray(pointer, pointer + module._web_whole_art_rows_bytes());
      const scanlines = new Uint8Array((pixels.length / lineBytes) * (lineBytes + 1));
      for (let y = 0; y * lineBytes < pixels.length; ++y) {
        scanlines.set(pixels.subarray(y * lineBytes, (y + 1) * lineBytes), y * (lineBytes + 1) + 1);
      }
      height += pixels.length / lineBytes;
      await writer.write(scanlines);
    }
    await writer.close();
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([8, 2, 0, 0, 0], 8);  // 8-bit RGB, not interlaced
    const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    return new Blob([signature, pngChunk('IHDR', header), pngChunk('IDAT', new Uint8Array(await compressed)),
                     pngChunk('IEND', new Uint8Array(0))], { type: 'image/png' });
  }

  ui.savePng.addEventListener('click', async () => {
    if (!shown) return;
    ui.savePng.disabled = savingPng = true;
    try {
      const png = await wholeArtPng(shown.file, shown.program);
      if (png) download(png, `${localName(shown.file.name).replace(/\.[^.]*$/, '') || 'art'}.png`, 'image/png');
      else ui.messageText.textContent = 'The file has no art rows to save.';
    } catch (error) {
      ui.messageText.textContent = `The picture could not be made: ${error.message || error}`;
    } finally {
      savingPng = false;
      ui.savePng.disabled = !shown;
      focusScreen();
    }
  });

  ui.saveVga.addEventListener('click', () => {
    if (!lastModule) return;
    const name = ui.saveVga.dataset.name;
    download(lastModule.FS.readFile(name), name, 'application/octet-stream');
  });

  // ---- opening files ----

  async function openLocal(file) {
    if (!file) return;
    start({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()), program: ui.program.value, keys: '' });
  }

  ui.file.addEventListener('change', () => { openLocal(ui.file.files[0]); ui.file.value = ''; });
  ui.openAnother.addEventListener('click', () => ui.file.click());
  ui.program.addEventListener('change', () => {
    if (opened) start({ ...opened, program: ui.program.value, keys: '' });
  });

  ui.stage.addEventListener('dragover', (event) => { event.preventDefault(); ui.stage.classList.add('dragging'); });
  ui.stage.addEventListener('dragleave', () => ui.stage.classList.remove('dragging'));
  ui.stage.addEventListener('drop', (event) => {
    event.preventDefault();
    ui.stage.classList.remove('dragging');
    openLocal(event.dataTransfer.files[0]);
  });

  // ?file=NAME names a file beside the page: a relative name on the page's own origin, never
  // another site's address. &keys= gives keys to start with, separated by spaces or commas;
  // &program= chooses the program by hand.
  function fileBesideThePage(name) {
    if (/^[a-z][a-z0-9+.-]*:/i.test(name) || /^[\\/]/.test(name)) return null;
    const url = new URL(name, window.location.href);
    return url.origin === window.location.origin ? url : null;
  }

  // Returns once the file has been opened, or when the address names none.
  async function openFromAddress() {
    const parameters = new URLSearchParams(window.location.search);
    const name = parameters.get('file');
    const program = parameters.get('program') || '';
    if ([...ui.program.options].some((option) => option.value === program)) ui.program.value = program;
    if (!name) {
      setState('ready');
      return;
    }
    const url = fileBesideThePage(name);
    const shownName = localName(name);
    if (!url) {
      showMessage(`Can't open ${name}`, '?file= takes the name of a file beside this page.', '');
      setState('ended');
      return;
    }
    setState('opening');
    let bytes;
    try {
      const response = await fetch(url, { mode: 'same-origin', credentials: 'same-origin' });
      if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
      bytes = new Uint8Array(await response.arrayBuffer());
    } catch (error) {
      showMessage(`Can't open ${shownName}`, `${error.message || error}`, '');
      setState('ended');
      return;
    }
    const keys = (parameters.get('keys') || '').replace(/,/g, ' ').trim();
    start({ name: shownName, bytes, program: ui.program.value, keys });
  }

  compiled.then(openFromAddress, (error) => {
    showMessage('The viewer could not start', `${error.message || error}`, '');
    setState('failed');
  });

  window.artPage = { timing };
})();
