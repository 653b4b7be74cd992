// The page: opens a file (picker, drop, or ?file=), runs the program that shows it in a fresh
// instance of the module, draws each screen, or the whole piece as one tall picture, on the
// canvas at a whole number of device pixels a pixel, and hands the program the user's keys.
(() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const ui = {
    header: $('header'), open: $('open'), file: $('file'), menuButton: $('menu-button'), view: $('view'),
    size: $('size'), zoomIn: $('zoom-in'), zoomOut: $('zoom-out'), zoomLevel: $('zoom-level'), program: $('program'),
    aspect: $('aspect'), savePng: $('save-png'), saveVga: $('save-vga'),
    programStatus: $('program-status'), position: $('position'), stage: $('stage'), canvas: $('screen'), art: $('art'),
    artSize: $('art-size'), notice: $('notice'), noticeText: $('notice-text'), noticeClose: $('notice-close'),
    message: $('message'), messageTitle: $('message-title'), messageText: $('message-text'), printed: $('printed'),
    viewAgain: $('view-again'), openAnother: $('open-another'), live: $('live'), keys: $('keys'),
    exportBar: $('export'), exportText: $('export-text'), exportProgress: $('export-progress'), exportGo: $('export-go'),
    exportCancel: $('export-cancel'), artTitle: $('art-title'), folder: $('folder'), openFolder: $('open-folder'),
    files: $('files'), fileList: $('file-list'), fileCount: $('file-count'), previous: $('previous'), next: $('next'),
  };
  const context = ui.canvas.getContext('2d', { alpha: false });

  // Choices the page remembers between visits.
  const settings = {
    get(name, fallback) {
      try { return localStorage.getItem(`vga-art-viewer.${name}`) ?? fallback; } catch { return fallback; }
    },
    set(name, value) {
      try { localStorage.setItem(`vga-art-viewer.${name}`, String(value)); } catch { /* storage refused: not kept */ }
    },
  };

  // ---- messages ----

  // Said to screen readers, for changes the eye sees elsewhere.
  function announce(text) { ui.live.textContent = text; }

  // The bar over the art: every message that needs the user's eye, until dismissed.
  const notices = [];
  function notify(text) {
    notices.push(text);
    ui.noticeText.textContent = notices.join('\n');
    ui.notice.hidden = false;
  }
  function clearNotices() {
    notices.length = 0;
    ui.notice.hidden = true;
  }
  ui.noticeClose.addEventListener('click', () => { clearNotices(); focusArt(); });

  // A page opened on a file named in its address shows no welcome while that file comes: the
  // head of index.html hides it (and keeps it out of the first layout) until the page knows
  // what it shows.
  const endOpening = () => document.documentElement.classList.remove('opening');

  function showMessage(title, text, printed) {
    ui.message.hidden = false;
    ui.messageTitle.textContent = title;
    ui.messageText.textContent = text;
    ui.printed.textContent = printed;  // text, never markup: what a program prints stays as printed
    ui.openAnother.hidden = false;
  }

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.compile !== 'function') {
    showMessage('The viewer could not start',
                'This browser can’t run WebAssembly (or it is turned off), which the page needs to run the programs.', '');
    document.body.dataset.state = 'failed';
    endOpening();
    return;
  }

  // The module is compiled once, by the head of index.html as the page loads; each run
  // instantiates it anew, with zeroed static storage as a new process has, so that nothing a
  // program left behind (or a run that failed) reaches the next. The head also fetches the first
  // file the address names, and holds how the page reads names of files beside it.
  const { module: compiled, firstFile, besideThe, isListing, fetched } = window.pageStart;
  // The module's loader, toolkit.js, comes after this script and is often still compiling as it
  // runs: the page sets itself up meanwhile and makes instances once the loader has run.
  const loader = new Promise((resolve, reject) => {
    if (typeof createToolkit === 'function') {
      resolve();
      return;
    }
    const script = document.querySelector('script[src="toolkit.js"]');
    script.addEventListener('load', resolve, { once: true });
    script.addEventListener('error', () => reject(new Error('toolkit.js could not be loaded')), { once: true });
  });

  // ---- what is shown, and at what size ----

  const kLargestScale = 16;
  // The tallest block the scroller holds, in CSS pixels, within what browsers lay out; a taller
  // piece is scrolled in proportion.
  const kTallestScroll = 8000000;

  let view = settings.get('view', 'program') === 'whole' ? 'whole' : 'program';
  let sizeMode = ['fit', 'width', 'zoom'].includes(settings.get('size', 'fit')) ? settings.get('size', 'fit') : 'fit';
  let zoom = Math.min(kLargestScale, Math.max(1, Number(settings.get('zoom', 2)) || 2));
  ui.size.value = sizeMode;

  let frame = null;  // the program's last screen: { width, height }
  // The frame at its own size, enlarged onto the canvas by a whole number with no smoothing.
  const source = document.createElement('canvas');
  const sourceContext = source.getContext('2d', { alpha: false });
  let geometry = null;  // how the picture lies on the canvas, from layout()
  // For the benchmark: when the page became interactive, from each key to its frame drawn and to
  // the next display refresh after it, each frame of the whole piece scrolled, each export.
  const timing = { interactiveAt: 0, keyAt: 0, latencies: [], refreshLatencies: [], scrollFrames: [], exports: [] };

  // The picture in art pixels: the program's screen, or the whole piece; `fitHeight` is what
  // "fit" keeps in the window (a screen of the whole piece, so that both views share a size).
  function picture() {
    if (view === 'whole' && whole?.rows > 0) {
      return { width: whole.width, height: whole.rows * whole.lineHeight, fitHeight: whole.screenRows * whole.lineHeight,
               stretch: stretchFor(whole.width, kTextRows * whole.lineHeight) };
    }
    if (!frame) return null;
    return { width: frame.width, height: frame.height, fitHeight: frame.height, stretch: stretchFor(frame.width, frame.height) };
  }

  // The PC's screen is `width` × `height` pixels: the height it is stretched by to show it at
  // 4:3, as a VGA monitor does, when "4:3" is chosen. The whole piece's rows are the text screen's
  // scan lines, stretched as the screen of 25 rows is.
  const kTextRows = 25;
  function stretchFor(width, height) { return ui.aspect.checked ? width * 3 / 4 / height : 1; }

  // The width of a scroll bar that takes room from the content (0 for overlay scroll bars),
  // measured when first asked for: the probe costs a layout.
  let measuredScrollBar;
  function scrollBarWidth() {
    if (measuredScrollBar === undefined) {
      const probe = document.createElement('div');
      probe.style.cssText = 'position:absolute;top:-200px;width:100px;height:100px;overflow:scroll';
      document.body.append(probe);
      measuredScrollBar = probe.offsetWidth - probe.clientWidth;
      probe.remove();
    }
    return measuredScrollBar;
  }

  function scaleFor(shown, roomWidth, roomHeight, ratio) {
    const across = (roomWidth * ratio) / shown.width;
    if (sizeMode === 'zoom') return zoom;
    if (sizeMode === 'width') {
      // The whole scale that fills the width, or runs past it by less than a fifth of a scale.
      let scale = across - Math.floor(across) >= 0.8 ? Math.ceil(across) : Math.floor(across);
      if (shown.height * scale * shown.stretch > roomHeight * ratio && scrollBarWidth()) {
        const narrower = ((roomWidth - scrollBarWidth()) * ratio) / shown.width;
        scale = narrower - Math.floor(narrower) >= 0.8 ? Math.ceil(narrower) : Math.floor(narrower);
      }
      return scale;
    }
    return Math.floor(Math.min(across, (roomHeight * ratio) / (shown.fitHeight * shown.stretch)));
  }

  // The fewest CSS pixels that make a whole number of device pixels: the browser places and
  // sizes boxes on whole CSS pixels, so a canvas lands on whole device pixels only at multiples
  // of this (1 at ratios 1, 2, 3; 4 at 1.25).
  function cssStep(ratio) {
    for (let step = 1; step <= 64; ++step) if (Math.abs(step * ratio - Math.round(step * ratio)) < 1e-6) return step;
    return 1;
  }

  // Sizes the scroller's block to the scaled picture, and places a canvas of whole device pixels
  // over the part in sight, on whole device pixels of the window: each art pixel is then a block
  // of scale × scale device pixels, whatever the device-pixel ratio.
  function layout() {
    const shown = picture();
    if (!shown) return;
    const ratio = window.devicePixelRatio || 1;
    const room = ui.art.getBoundingClientRect();
    const scale = Math.min(kLargestScale, Math.max(1, scaleFor(shown, room.width, room.height, ratio)));
    const width = shown.width * scale, height = Math.round(shown.height * scale * shown.stretch);
    ui.artSize.style.width = `${width / ratio}px`;
    ui.artSize.style.height = `${Math.min(height / ratio, kTallestScroll)}px`;
    const roomWidth = Math.floor(ui.art.clientWidth * ratio), roomHeight = Math.floor(ui.art.clientHeight * ratio);
    const shownWidth = Math.min(width, roomWidth), shownHeight = Math.min(height, roomHeight);
    // The part in sight, in device pixels of the window, and the canvas around it.
    const left = Math.ceil(room.left * ratio) + Math.floor((roomWidth - shownWidth) / 2);
    const top = Math.ceil(room.top * ratio) + Math.floor((roomHeight - shownHeight) / 2);
    const block = Math.round(cssStep(ratio) * ratio);
    const canvasLeft = Math.floor(left / block) * block, canvasTop = Math.floor(top / block) * block;
    const canvasWidth = Math.ceil((left + shownWidth) / block) * block - canvasLeft;
    const canvasHeight = Math.ceil((top + shownHeight) / block) * block - canvasTop;
    const resized = ui.canvas.width !== canvasWidth || ui.canvas.height !== canvasHeight;
    if (resized) {
      ui.canvas.width = canvasWidth;
      ui.canvas.height = canvasHeight;
    }
    Object.assign(ui.canvas.style, {
      left: `${Math.round(canvasLeft / ratio)}px`, top: `${Math.round(canvasTop / ratio)}px`,
      width: `${Math.round(canvasWidth / ratio)}px`, height: `${Math.round(canvasHeight / ratio)}px`,
    });
    const inset = { x: left - canvasLeft, y: top - canvasTop };
    geometry = { scale, ratio, width, height, shownWidth, shownHeight, stretch: shown.stretch, inset };
    // Where the art lies on the canvas, for the tests.
    ui.canvas.dataset.art = [inset.x, inset.y, shownWidth, shownHeight].join(',');
    ui.canvas.dataset.scale = String(scale);
    ui.zoomLevel.textContent = `${scale}×`;
    ui.zoomOut.disabled = scale <= 1;
    ui.zoomIn.disabled = scale >= kLargestScale;
    // The canvas's edges around the art stay black (a canvas given a new size starts out opaque
    // black); the art covers the rest at every draw.
    if (!resized) {
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.fillStyle = '#000';
      context.fillRect(0, 0, ui.canvas.width, ui.canvas.height);
    }
    draw();
  }

  // The picture's device pixel at the top-left corner of the part in sight.
  function scrolled() {
    const { ratio, width, height, shownWidth, shownHeight } = geometry;
    const x = Math.min(Math.max(0, Math.round(ui.art.scrollLeft * ratio)), width - shownWidth);
    const scrollRoom = ui.art.scrollHeight - ui.art.clientHeight;
    const exact = height / ratio <= kTallestScroll;
    const y = exact ? Math.round(ui.art.scrollTop * ratio)
                    : Math.round((ui.art.scrollTop / Math.max(1, scrollRoom)) * (height - shownHeight));
    return { x, y: Math.min(Math.max(0, y), height - shownHeight) };
  }

  function draw() {
    if (!geometry) return;
    const { scale, stretch, inset, shownWidth, shownHeight } = geometry;
    const { x, y } = scrolled();
    context.save();
    context.beginPath();
    context.rect(inset.x, inset.y, shownWidth, shownHeight);
    context.clip();
    context.imageSmoothingEnabled = false;
    if (view === 'whole' && whole?.rows > 0) {
      drawWhole(inset.x - x, inset.y - y);
    } else if (frame) {
      context.setTransform(scale, 0, 0, scale * stretch, inset.x - x, inset.y - y);
      context.drawImage(source, 0, 0);
    }
    context.restore();
    ui.canvas.dataset.frames = String(Number(ui.canvas.dataset.frames || 0) + 1);
    showPosition(y);
  }

  let drawPending = false;
  function drawSoon() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame((now) => {
      drawPending = false;
      const started = performance.now();
      draw();
      if (view === 'whole') timing.scrollFrames.push({ at: now, took: performance.now() - started });
    });
  }

  ui.art.addEventListener('scroll', drawSoon, { passive: true });
  new ResizeObserver(layout).observe(ui.stage);
  // Moved to a screen of another pixel density: the whole-number scale is counted in its pixels.
  (function watchDensity() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      layout();
      watchDensity();
    }, { once: true });
  })();
  ui.aspect.addEventListener('change', () => { layout(); focusArt(); });

  function setSize(mode, scale) {
    sizeMode = mode;
    if (scale) zoom = Math.min(kLargestScale, Math.max(1, scale));
    ui.size.value = mode;
    settings.set('size', mode);
    settings.set('zoom', zoom);
    const before = geometry && picturePoint();
    layout();
    if (before) scrollToPoint(before);
  }
  ui.size.addEventListener('change', () => setSize(ui.size.value, geometry?.scale));
  ui.zoomIn.addEventListener('click', () => setSize('zoom', (geometry?.scale ?? zoom) + 1));
  ui.zoomOut.addEventListener('click', () => setSize('zoom', (geometry?.scale ?? zoom) - 1));
  ui.art.addEventListener('wheel', (event) => {
    if (event.ctrlKey) {  // Ctrl+wheel zooms the art, not the page
      event.preventDefault();
      if (event.deltaY) setSize('zoom', (geometry?.scale ?? zoom) + (event.deltaY < 0 ? 1 : -1));
      return;
    }
    // On a program's screen with nothing to scroll, the wheel is Up and Down, as in the window.
    if (view === 'program' && run && ui.art.scrollHeight <= ui.art.clientHeight && event.deltaY) {
      event.preventDefault();
      wheelTravel += event.deltaY * (event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1);
      while (Math.abs(wheelTravel) >= 40) {
        pressKey(wheelTravel > 0 ? 'Down' : 'Up');
        wheelTravel -= Math.sign(wheelTravel) * 40;
      }
    }
  }, { passive: false });
  let wheelTravel = 0;

  // Where the middle of the view lies in the picture, as fractions, to keep it there when the
  // scale changes.
  function picturePoint() {
    const { x, y } = scrolled();
    return { x: (x + geometry.shownWidth / 2) / geometry.width, y: (y + geometry.shownHeight / 2) / geometry.height };
  }
  function scrollToPoint(point) {
    const { ratio, width, height, shownWidth, shownHeight } = geometry;
    ui.art.scrollLeft = (point.x * width - shownWidth / 2) / ratio;
    scrollToDevice(point.y * height - shownHeight / 2);
  }
  function scrollToDevice(y) {
    const { ratio, height, shownHeight } = geometry;
    const scrollRoom = ui.art.scrollHeight - ui.art.clientHeight;
    ui.art.scrollTop = height / ratio <= kTallestScroll ? y / ratio : (y / Math.max(1, height - shownHeight)) * scrollRoom;
  }

  // ---- the whole piece ----

  // The whole art of the file on show, drawn by its own instance of the module (the program's
  // instance waits for a key) a screenful of rows at a time; the screens in sight are kept.
  let whole = null;  // { file, module, rows, width, lineHeight, screenRows, bands }
  const kBandsKept = 24;

  async function prepareWhole(file, program) {
    if (whole?.file === file) return whole;
    const module = await newInstance();
    module.FS.mkdir('/work');
    module.FS.chdir('/work');
    const name = localName(file.name);
    module.FS.writeFile(name, file.bytes);
    const rows = module.ccall('web_whole_art', 'number', ['string', 'string'], [program, name]);
    const prepared = { file, module, rows: Math.max(0, rows), bands: new Map() };
    if (rows > 0) {
      prepared.width = module._web_whole_art_width();
      prepared.screenRows = module._web_whole_art_screen_rows();
      const count = Math.min(prepared.screenRows, rows);
      module._web_whole_art_rows(0, count);
      prepared.lineHeight = module._web_whole_art_rows_bytes() / 4 / prepared.width / count;
    }
    return prepared;
  }

  function band(index) {
    let kept = whole.bands.get(index);
    if (kept) {
      whole.bands.delete(index);  // most recently used last
      whole.bands.set(index, kept);
      return kept;
    }
    const { module, width, screenRows } = whole;
    const first = index * screenRows;
    const count = Math.min(screenRows, whole.rows - first);
    const pointer = module._web_whole_art_rows(first, count);
    const bytes = module._web_whole_art_rows_bytes();
    const height = bytes / 4 / width;
    kept = document.createElement('canvas');
    kept.width = width;
    kept.height = height;
    const keptContext = kept.getContext('2d', { alpha: false });
    const image = keptContext.createImageData(width, height);
    image.data.set(module.HEAPU8.subarray(pointer, pointer + bytes));
    keptContext.putImageData(image, 0, 0);
    whole.bands.set(index, kept);
    if (whole.bands.size > kBandsKept) whole.bands.delete(whole.bands.keys().next().value);
    return kept;
  }

  // The bands of rows in sight, the picture's top-left corner at (left, top) on the canvas. Each
  // band runs from the whole device pixel where its first scan line starts to where the next
  // band's does, so that stretched bands meet with no gap or overlap.
  function drawWhole(left, top) {
    const { scale, stretch, shownHeight, inset } = geometry;
    const bandLines = whole.screenRows * whole.lineHeight;
    const lineAt = (line) => Math.round(line * scale * stretch);
    const y = inset.y - top;
    context.setTransform(1, 0, 0, 1, 0, 0);
    for (let index = Math.floor(y / (bandLines * scale * stretch)); lineAt(index * bandLines) < y + shownHeight &&
         index * whole.screenRows < whole.rows; ++index) {
      const drawn = band(index);
      const from = lineAt(index * bandLines);
      context.drawImage(drawn, left, top + from, drawn.width * scale, lineAt(index * bandLines + drawn.height) - from);
    }
  }

  // ---- where the view stands ----

  let programPosition = null;  // { first, shown, rows } as the viewer last reported it

  function showPosition(y) {
    let text = '';
    if (view === 'whole' && whole?.rows > 0) {
      const rowHeight = whole.lineHeight * geometry.scale * geometry.stretch;
      const first = Math.floor(y / rowHeight);
      const last = Math.min(whole.rows, Math.ceil((y + geometry.shownHeight) / rowHeight));
      text = `rows ${first + 1}–${last} of ${whole.rows}`;
    } else if (programPosition && programPosition.first >= 0 && programPosition.rows > 0) {
      const { first, shown, rows } = programPosition;
      text = `rows ${first + 1}–${Math.min(rows, first + shown)} of ${rows}`;
    }
    const what = view === 'whole' ? 'The whole piece' : 'The PC’s screen';
    const label = [what, opened ? localName(opened.name) : '', text].filter(Boolean).join(', ');
    // Written only when changed: a key's frame needs no new layout of the header.
    if (ui.position.textContent !== text) ui.position.textContent = text;
    if (ui.art.getAttribute('aria-label') !== label) ui.art.setAttribute('aria-label', label);
  }

  function setView(next) {
    if (next === 'whole' && !(whole?.rows > 0)) return;
    const keep = next === 'whole' && programPosition?.first >= 0 ? programPosition.first : null;
    view = next;
    settings.set('view', view);
    ui.view.setAttribute('aria-pressed', String(view === 'whole'));
    ui.view.textContent = view === 'whole' ? 'Program’s screen' : 'Whole piece';
    updateEnded();
    ui.art.scrollTop = 0;
    ui.art.scrollLeft = 0;
    layout();
    if (keep !== null) scrollToDevice(keep * whole.lineHeight * geometry.scale * geometry.stretch);
    announce(view === 'whole' ? 'The whole piece, scrolled with the arrows and Page Up and Down; Esc goes back'
                              : 'The program’s screen');
    focusArt();
  }

  async function toggleView() {
    if (view === 'whole') {
      setView('program');
      return;
    }
    if (!shown) return;
    ui.view.disabled = true;
    try {
      whole = await prepareWhole(shown.file, shown.program);
      if (whole.rows > 0) setView('whole');
      else notify(`${localName(shown.file.name)} has no art rows to show as a whole piece.`);
    } catch (error) {
      notify(`The whole piece could not be shown: ${error.message || error}`);
    } finally {
      ui.view.disabled = !shown;
    }
  }
  ui.view.addEventListener('click', toggleView);

  // ---- a program's screen ----

  // A new frame, 8-bit RGBA (a view of the module's memory, read where it lies), into the
  // source canvas.
  function load(rgba, width, height) {
    if (source.width !== width || source.height !== height) {
      source.width = width;
      source.height = height;
    }
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4);
    sourceContext.putImageData(new ImageData(pixels, width, height), 0, 0);
  }

  function showFrame(rgba, width, height) {
    const resized = !frame || frame.width !== width || frame.height !== height;
    frame = { width, height };
    load(rgba, width, height);
    if (ui.canvas.hidden) {
      ui.canvas.hidden = false;
      ui.art.hidden = false;
      ui.keys.hidden = false;
    }
    if (view === 'program') {
      if (resized || !geometry) layout();
      else draw();
    }
    if (timing.keyAt) {
      const keyAt = timing.keyAt;
      timing.latencies.push(performance.now() - keyAt);
      requestAnimationFrame(() => timing.refreshLatencies.push(performance.now() - keyAt));
      timing.keyAt = 0;
    }
  }

  let shownErrors = '';
  function showProgress(first, shownRows, rows, errors) {
    programPosition = { first, shown: shownRows, rows };
    if (view === 'program' && geometry) showPosition(0);
    // What the program writes to standard error, as it writes it.
    if (errors !== shownErrors) {
      const added = errors.startsWith(shownErrors) ? errors.slice(shownErrors.length) : errors;
      shownErrors = errors;
      if (added.trim()) notify(added.replace(/\n$/, ''));
    }
  }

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

  // The keys the art takes; Tab, the function keys and every combination with Ctrl, Alt or Meta
  // stay the browser's.
  const kArtKeys = {
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right', PageUp: 'PgUp', PageDown: 'PgDn',
    Home: 'Home', End: 'End', Escape: 'Esc', Enter: 'Enter', Backspace: 'Backspace',
  };

  // The key's name as the stand-in's key scripts have it, or null for a key left to the browser.
  function keyName(event) {
    if (event.metaKey || event.altKey || event.ctrlKey) return null;
    if (kArtKeys[event.key]) return kArtKeys[event.key];
    return event.key.length === 1 && event.key > ' ' && event.key < '\x7f' ? event.key : null;
  }

  // The whole piece scrolls with the viewers' keys; Esc goes back to the program's screen.
  function scrollWhole(name) {
    const { ratio, scale, stretch, shownHeight } = geometry;
    const row = whole.lineHeight * scale * stretch;
    const { y } = scrolled();
    const page = Math.max(row, Math.floor(shownHeight / row) * row - row);
    const to = { Up: y - row, Down: y + row, PgUp: y - page, PgDn: y + page, Home: 0, End: geometry.height }[name];
    if (to !== undefined) scrollToDevice(Math.round(to / row) * row);
    else if (name === 'Left' || name === 'Right') ui.art.scrollLeft += (name === 'Left' ? -row : row) / ratio;
    else if (name === 'Esc') setView('program');
    else return false;
    return true;
  }

  function artKey(name, at) {
    if (view === 'whole' && whole?.rows > 0) return scrollWhole(name);
    if (!run) return false;
    pressKey(name, at);
    return true;
  }

  ui.art.addEventListener('keydown', (event) => {
    if (isListKey(event)) return;
    const name = keyName(event);
    if (!name) return;
    // A held key's repeats wait for the program to catch up, so that letting go stops the scrolling.
    if (event.repeat && pending.length) {
      event.preventDefault();
      return;
    }
    if (artKey(name, event.timeStamp)) event.preventDefault();
  });

  for (const button of ui.keys.querySelectorAll('button')) {
    button.addEventListener('click', () => { artKey(button.dataset.key); focusArt(); });
  }

  function focusArt() {
    if (!ui.art.hidden && !(view === 'program' && !run && document.body.classList.contains('ended'))) {
      ui.art.focus({ preventScroll: true });
    }
  }

  function bell() {
    ui.stage.classList.add('bell');
    setTimeout(() => ui.stage.classList.remove('bell'), 120);
  }

  // ---- the small screen's menu ----

  ui.menuButton.addEventListener('click', () => {
    const open = !ui.header.classList.contains('menu-open');
    ui.header.classList.toggle('menu-open', open);
    ui.menuButton.setAttribute('aria-expanded', String(open));
  });
  ui.header.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && ui.header.classList.contains('menu-open')) {
      ui.header.classList.remove('menu-open');
      ui.menuButton.setAttribute('aria-expanded', 'false');
      ui.menuButton.focus();
    }
  });

  // ---- what a file is ----

  const kForeign = [
    [[0xff, 0xd8, 0xff], 'a JPEG picture'], [[0x89, 0x50, 0x4e, 0x47], 'a PNG picture'], ['GIF8', 'a GIF picture'],
    ['RIFF', 'a RIFF file (WebP, WAV or AVI)'], ['%PDF', 'a PDF document'], [[0x50, 0x4b, 0x03, 0x04], 'a ZIP archive'],
    [[0x1f, 0x8b], 'a gzip archive'], ['Rar!', 'a RAR archive'], [[0x37, 0x7a, 0xbc, 0xaf], 'a 7-Zip archive'],
    ['ID3', 'an MP3 file'], ['OggS', 'an Ogg file'], ['II*\0', 'a TIFF picture'], ['MM\0*', 'a TIFF picture'],
    ['\x7fELF', 'a program without art'], ['MZ', 'a program without art'],
  ];

  // What a file looks like when it isn't what its program reads, or null.
  function foreignKind(bytes) {
    for (const [magic, kind] of kForeign) {
      const expected = typeof magic === 'string' ? [...magic].map((c) => c.charCodeAt(0)) : magic;
      if (expected.every((value, i) => bytes[i] === value)) return kind;
    }
    const head = bytes.subarray(0, 4096);
    if (head.length >= 16 && head.every((b) => b === 9 || b === 10 || b === 13 || (b >= 32 && b < 127))) {
      return /^\s*</.test(new TextDecoder().decode(head.subarray(0, 64))) ? 'an HTML or XML page' : 'plain text';
    }
    return null;
  }

  function describeFile(name, bytes, program) {
    if (bytes.length === 0) return `${name}: the file is empty.`;
    if (program === 'selfshow') return null;
    const kind = foreignKind(bytes);
    return kind ? `${name}: this looks like ${kind}, not art; ${program} shows what it makes of the bytes.` : null;
  }

  // ---- a run ----

  let run = null;       // the run in progress: { id }
  let runs = 0;
  let opened = null;    // the file on show: { name, bytes, program, keys }
  let lastModule = null;  // the instance of the last run, which holds its files
  let shown = null;       // the art a viewer shows or showed last: { file, program }

  function setState(state) {
    document.body.dataset.state = state;
    if (state !== 'opening' && state !== 'starting') endOpening();
    if (!timing.interactiveAt && (state === 'waiting' || state === 'ready')) timing.interactiveAt = performance.now();
  }

  // The program's screen after it ended stays in sight, dimmed, under what it printed.
  function updateEnded() {
    const ended = !run && document.body.dataset.state === 'ended' && !ui.canvas.hidden;
    const dim = ended && view === 'program';
    document.body.classList.toggle('ended', dim);
    ui.message.hidden = ended ? !dim : !!run || !ui.canvas.hidden;
  }

  // A new instance of the module, its screen and keys the page's while the run given it (its
  // `pageRun`, set by start) is the run in progress: an instance left behind by another file
  // never draws or takes a key again.
  function newInstance() {
    const current = () => moduleSettings.pageRun !== undefined && run?.id === moduleSettings.pageRun;
    const moduleSettings = {
      instantiateWasm(imports, done) {
        compiled.then((module) => WebAssembly.instantiate(module, imports)).then((instance) => done(instance));
        return {};
      },
      showFrame(rgba, width, height) { if (current()) showFrame(rgba, width, height); },
      showProgress(first, shownRows, rows, errors) { if (current()) showProgress(first, shownRows, rows, errors); },
      nextKey() { return current() ? nextKey() : new Promise(() => {}); },
      bell() { if (current()) bell(); },
      print() {}, printErr(text) { console.warn(text); },
    };
    return loader.then(() => createToolkit(moduleSettings));
  }

  // A name safe to give the program in its working folder: the last part of the file's name.
  function localName(name) {
    const last = String(name).split(/[\\/]/).pop();
    return last && last !== '.' && last !== '..' ? last : 'file';
  }

  // The art's SAUCE title, author and group (given one a line) as one line: "Title by Author
  // (Group)", the parts the record leaves empty left out.
  function creditsOf(fields) {
    const [title = '', author = '', group = ''] = fields.split('\n');
    const by = [author, group && `(${group})`].filter(Boolean).join(' ');
    return [title, by && `by ${by}`].filter(Boolean).join(' ');
  }

  function outputName(input) {
    const stem = input.replace(/\.[^.]*$/, '') || input;
    const name = `${stem}.vga`;
    return name.toLowerCase() === input.toLowerCase() ? `${input}.vga` : name;
  }

  // Runs the file's program in `instance`, a new instance of the module unless one is given.
  async function start(file, instance = newInstance()) {
    const id = ++runs;
    document.body.dataset.runs = String(id);
    if (opened !== file) {
      whole = null;
      clearNotices();
    }
    opened = file;
    run = { id };
    pending.length = 0;
    waiting = null;
    lastModule = null;
    shown = null;
    programPosition = null;
    shownErrors = '';
    frame = null;
    ui.savePng.disabled = true;
    ui.view.disabled = true;
    ui.saveVga.hidden = true;
    ui.viewAgain.hidden = true;
    document.body.classList.remove('ended');
    setState('starting');
    let module;
    let program = file.program;
    let credits = '';
    const name = localName(file.name);
    try {
      module = await instance;
      module.pageRun = id;
      if (run?.id !== id) return;
      module.FS.mkdir('/work');
      module.FS.chdir('/work');
      module.FS.writeFile(name, file.bytes);
      program ||= module.ccall('web_program_for', 'string', ['string'], [name]);
      credits = program === 'vnxview' ? creditsOf(module.ccall('web_sauce', 'string', ['string'], [name])) : '';
    } catch (error) {
      finish(id, null, program || 'the page', name, -1, `${error.message || error}\n`);
      return;
    }
    ui.programStatus.textContent = `${program} — ${name}`;
    ui.artTitle.textContent = credits;
    document.title = [credits, name, 'VGA art viewer'].filter(Boolean).join(' — ');
    ui.message.hidden = true;
    ui.canvas.dataset.program = program;
    const described = describeFile(name, file.bytes, program);
    if (described && !notices.includes(described)) notify(described);
    if (program !== 'pcxconv') {
      shown = { file, program };
      ui.savePng.disabled = !!exporting;
      ui.view.disabled = false;
    }
    announce(`${program} shows ${name}`);
    if (view === 'whole' && shown) {
      // The first view is the one chosen last; the program runs behind it.
      view = 'program';
      toggleView();
    } else if (view === 'whole') {
      setView('program');
    }
    const output = outputName(name);
    let status = -1, printed = '';
    const running = (async () => {
      try {
        setState('running');
        status = await module.ccall('web_run', 'number', ['string', 'string', 'string', 'string'],
                                    [program, name, file.keys || '', output], { async: true });
        printed = module.ccall('web_printed', 'string', [], []);
      } catch (error) {
        printed = `The program stopped: ${error.message || error}\n`;
      }
    })();
    requestAnimationFrame(focusArt);
    await running;
    finish(id, module, program, name, status, printed, output);
  }

  function finish(id, module, program, name, status, printed, output) {
    if (run?.id !== id) return;  // another file was opened meanwhile
    run = null;
    lastModule = module;
    const ended = status === 0 ? `${program} ended` : status < 0 ? `${program} could not run` : `${program} ended with status ${status}`;
    ui.programStatus.textContent = `${ended} — ${name}`;
    let text = 'View it again, or open another file (or drop one here).';
    if (module && program === 'pcxconv' && status === 0) {
      ui.saveVga.hidden = false;
      ui.saveVga.dataset.name = output;
      text = `The picture was converted to ${output}. Save it, view it again, or open another file.`;
    }
    showMessage(`${name}: ${ended}`, text, printed);
    ui.viewAgain.hidden = !opened || status < 0 && !module;
    document.body.dataset.status = String(status);
    setState('ended');
    updateEnded();
    // What it printed is in sight under the screen; a failure's first line is said with the end.
    announce(status === 0 ? ended : `${ended}: ${printed.trim().split('\n')[0]}`);
    if (view === 'program' || ui.art.hidden) (ui.viewAgain.hidden ? ui.openAnother : ui.viewAgain).focus();
  }

  ui.viewAgain.addEventListener('click', () => { if (opened) start({ ...opened, keys: '' }); });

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

  // The tallest picture a browser's canvas holds; a taller one is saved only when asked again.
  const kTallestPicture = 32767;
  let exporting = null;  // the worker making the picture, while it works

  function endExport(text) {
    exporting?.worker.terminate();
    exporting = null;
    ui.exportBar.hidden = true;
    ui.savePng.disabled = !shown;
    if (text) announce(text);
  }

  async function saveWholeArt() {
    if (!shown || exporting) return;
    const { file, program } = shown;
    const name = localName(file.name);
    const saved = `${name.replace(/\.[^.]*$/, '') || 'art'}.png`;
    const worker = new Worker('export_worker.js');
    exporting = { worker, startedAt: performance.now() };
    ui.savePng.disabled = true;
    ui.exportText.textContent = `Making ${saved}…`;
    ui.exportProgress.removeAttribute('value');
    ui.exportGo.hidden = true;
    ui.exportBar.hidden = false;
    announce(`Making ${saved}`);
    worker.onmessage = ({ data }) => {
      if (data.type === 'size') {
        ui.exportProgress.max = data.rows;
        if (data.height > kTallestPicture) {
          ui.exportText.textContent = `${saved} will be ${data.width}×${data.height} pixels: taller than the ` +
            `${kTallestPicture.toLocaleString('en')} pixels a browser's canvas holds, so browsers may not show it ` +
            '(image editors and viewers open it). Save it anyway?';
          ui.exportGo.hidden = false;
          ui.exportGo.focus();
        }
      } else if (data.type === 'progress') {
        ui.exportProgress.value = data.rows;
        ui.exportText.textContent = `Making ${saved}: ${data.rows.toLocaleString('en')} of ` +
          `${ui.exportProgress.max.toLocaleString('en')} rows`;
      } else if (data.type === 'done') {
        timing.exports.push(performance.now() - exporting.startedAt);
        download(data.png, saved, 'image/png');
        endExport(`${saved} saved`);
      } else if (data.type === 'empty') {
        endExport();
        notify(`${name}: the file has no art rows to save.`);
      } else {
        endExport();
        notify(`The picture of ${name} could not be made: ${data.message}`);
      }
    };
    worker.onerror = (event) => {
      event.preventDefault();
      endExport();
      notify(`The picture of ${name} could not be made: ${event.message || 'the worker failed'}`);
    };
    try {
      worker.postMessage({ module: await compiled, file: file.blob ?? new Blob([file.bytes]), name, program,
                           tallest: kTallestPicture });
    } catch (error) {
      endExport();
      notify(`The picture of ${name} could not be made: ${error.message || error}`);
    }
  }

  ui.savePng.addEventListener('click', saveWholeArt);
  ui.exportGo.addEventListener('click', () => {
    ui.exportGo.hidden = true;
    if (!exporting) return;
    exporting.startedAt = performance.now();  // the time taken counts from here, not from the question
    exporting.worker.postMessage({ type: 'go' });
  });
  ui.exportCancel.addEventListener('click', () => { endExport('Saving cancelled'); focusArt(); });

  ui.saveVga.addEventListener('click', () => {
    if (!lastModule) return;
    const name = ui.saveVga.dataset.name;
    download(lastModule.FS.readFile(name), name, 'application/octet-stream');
  });

  // ---- opening files, one or several ----

  // The files opened together, in order, each { name, read() } where read() gives { bytes, blob }
  // (a file the address names is fetched only when it is shown); Next and Previous go through them.
  let list = [];
  let listAt = -1;
  let opening = 0;  // counts the files asked for, so that only the last one asked for is shown

  function showList() {
    ui.files.hidden = list.length < 2;
    ui.fileList.replaceChildren(...list.map(({ name }) => new Option(name)));  // names as text, never markup
    showListPosition();
  }

  function showListPosition() {
    ui.fileList.selectedIndex = listAt;
    ui.fileCount.textContent = list.length > 1 ? `${listAt + 1} of ${list.length}` : '';
    ui.previous.disabled = listAt <= 0;
    ui.next.disabled = listAt >= list.length - 1;
  }

  function openList(entries, keys = '') {
    list = entries;
    listAt = -1;
    showList();
    return openEntry(0, keys);
  }

  // The instance of the module the next file opened runs in, made while that file is read; an
  // open overtaken by another leaves it to that one.
  let spare = null;

  async function openEntry(index, keys = '') {
    if (index < 0 || index >= list.length) return;
    const asked = ++opening;
    listAt = index;
    showListPosition();
    const entry = list[index];
    spare ??= newInstance();
    let contents;
    try {
      setState('opening');
      contents = await entry.read();
    } catch (error) {
      if (asked === opening) cantOpen(entry.name, `${error.message || error}`);
      return;
    }
    if (asked !== opening) return;  // another file was asked for meanwhile
    const instance = spare;
    spare = null;
    start({ name: entry.name, ...contents, program: ui.program.value, keys }, instance);
  }

  function step(by) {
    const to = listAt + by;
    if (to < 0 || to >= list.length) {
      bell();
      return;
    }
    openEntry(to);
    if (list.length > 1) announce(`${list[to].name}, ${to + 1} of ${list.length}`);
  }

  ui.previous.addEventListener('click', () => step(-1));
  ui.next.addEventListener('click', () => step(1));
  ui.fileList.addEventListener('change', () => openEntry(ui.fileList.selectedIndex));

  // n and p anywhere but in a control that takes typing; the art leaves them to this while
  // several files are open.
  const isListKey = (event) => list.length > 1 && !event.ctrlKey && !event.altKey && !event.metaKey &&
    ['n', 'p'].includes(event.key.toLowerCase());
  document.addEventListener('keydown', (event) => {
    if (event.defaultPrevented || !isListKey(event) || event.target.closest?.('select, input, textarea')) return;
    event.preventDefault();
    step(event.key.toLowerCase() === 'n' ? 1 : -1);
  });

  // A swipe across the art, where the art itself doesn't scroll across.
  let touchFrom = null;
  ui.art.addEventListener('touchstart', (event) => {
    const touch = event.touches[0];
    touchFrom = event.touches.length === 1 ? { x: touch.clientX, y: touch.clientY } : null;
  }, { passive: true });
  ui.art.addEventListener('touchend', (event) => {
    const touch = event.changedTouches[0];
    if (!touchFrom || !touch || list.length < 2 || ui.art.scrollWidth > ui.art.clientWidth) return;
    const across = touch.clientX - touchFrom.x, down = touch.clientY - touchFrom.y;
    touchFrom = null;
    if (Math.abs(across) >= 60 && Math.abs(across) > 2 * Math.abs(down)) step(across < 0 ? 1 : -1);
  }, { passive: true });

  // Files from the disk: picked, or dropped, folders with them; a folder's files in the order of
  // their names, hidden ones left out.
  const byName = (a, b) => a.name.localeCompare(b.name, undefined, { numeric: true });
  const isHidden = (path) => path.split('/').some((part) => part.startsWith('.'));
  function localEntry(file, path = file.name) {
    return { name: path, read: async () => ({ bytes: new Uint8Array(await file.arrayBuffer()), blob: file }) };
  }

  function openLocal(files) {
    const entries = [...files].filter((file) => !isHidden(file.webkitRelativePath || file.name))
      .map((file) => localEntry(file, file.webkitRelativePath || file.name));
    if (entries.some((entry) => entry.name.includes('/'))) entries.sort(byName);
    if (entries.length) openList(entries);
  }

  async function folderEntries(directory) {
    const reader = directory.createReader();
    const found = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      found.push(...batch);
    }
    const entries = [];
    for (const item of found) {
      if (item.name.startsWith('.')) continue;
      if (item.isDirectory) entries.push(...await folderEntries(item));
      else entries.push(localEntry(await new Promise((resolve, reject) => item.file(resolve, reject)), item.fullPath.replace(/^\//, '')));
    }
    return entries.sort(byName);
  }

  async function openDropped(transfer) {
    const items = [...transfer.items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
    if (!items.some((item) => item.isDirectory)) {
      openLocal(transfer.files);
      return;
    }
    const files = [...transfer.files];
    const entries = [];
    for (const [i, item] of items.entries()) {
      if (item.isDirectory) entries.push(...await folderEntries(item));
      else if (files[i]) entries.push(localEntry(files[i]));
    }
    if (entries.length) openList(entries);
  }

  ui.open.addEventListener('click', () => ui.file.click());
  ui.openFolder.addEventListener('click', () => ui.folder.click());
  for (const input of [ui.file, ui.folder]) {
    input.addEventListener('change', () => { openLocal(input.files); input.value = ''; });
  }
  ui.openAnother.addEventListener('click', () => ui.file.click());
  ui.program.addEventListener('change', () => {
    if (opened) start({ ...opened, program: ui.program.value, keys: '' });
  });

  ui.stage.addEventListener('dragover', (event) => { event.preventDefault(); ui.stage.classList.add('dragging'); });
  ui.stage.addEventListener('dragleave', () => ui.stage.classList.remove('dragging'));
  ui.stage.addEventListener('drop', (event) => {
    event.preventDefault();
    ui.stage.classList.remove('dragging');
    openDropped(event.dataTransfer);
  });

  // ?file=NAME names a file beside the page (besideThe): a relative name on the page's own
  // origin, never another site's address; several ?file= name several files. A name ending in
  // "/" or ".json" is a folder listing in JSON (see readListing). &keys= gives keys to start
  // with, separated by spaces or commas; &program= chooses the program by hand.
  function remoteEntry(url, name) {
    return { name, url: url.href, read: async () => ({ bytes: new Uint8Array(await (await fetched(url)).arrayBuffer()) }) };
  }

  // A folder listing: a JSON array of file names (as they are, not escaped for an address)
  // relative to the listing's address, each a string or an object with "name" ("type":
  // "directory" or "is_dir": true marks a folder, which is left out), as nginx's autoindex and
  // Caddy's file server give it.
  async function readListing(url, shownName) {
    let items;
    try {
      items = await (await fetched(url)).json();
    } catch (error) {
      throw new Error(`${shownName} is not a folder listing in JSON (${error.message || error})`);
    }
    if (!Array.isArray(items)) throw new Error(`${shownName} is not a folder listing in JSON (not an array)`);
    const entries = [], refused = [];
    for (const item of items) {
      const name = typeof item === 'string' ? item : item?.name;
      if (item?.type === 'directory' || item?.is_dir === true || (typeof name === 'string' && name.endsWith('/'))) continue;
      const at = besideThe(url, name) && besideThe(url, name.split('/').map(encodeURIComponent).join('/'));
      if (at) entries.push(remoteEntry(at, name));
      else refused.push(String(name));
    }
    if (refused.length) notify(`${shownName}: left out what isn't a file beside the listing: ${refused.join(', ')}`);
    return entries;
  }

  function cantOpen(name, why) {
    run = null;
    shown = null;
    opened = null;
    frame = null;
    ui.canvas.hidden = true;
    ui.art.hidden = true;
    ui.savePng.disabled = true;
    ui.view.disabled = true;
    ui.viewAgain.hidden = true;
    ui.artTitle.textContent = '';
    ui.programStatus.textContent = `Can't open ${name}`;
    ui.position.textContent = '';
    showMessage(`Can't open ${name}`, why, '');
    notify(`Can't open ${name}: ${why}`);
    setState('ended');
    updateEnded();
  }

  // Returns once the first file has been opened, or when the address names none.
  async function openFromAddress() {
    const parameters = new URLSearchParams(window.location.search);
    const names = parameters.getAll('file').filter(Boolean);
    const program = parameters.get('program') || '';
    if ([...ui.program.options].some((option) => option.value === program)) ui.program.value = program;
    if (!names.length) {
      setState('ready');
      return;
    }
    setState('opening');
    const entries = [], refused = [];
    for (const name of names) {
      const url = besideThe(window.location.href, name);
      if (!url) refused.push(name);
      else if (isListing(url)) {
        try {
          entries.push(...await readListing(url, name));
        } catch (error) {
          refused.push(`${name} (${error.message || error})`);
        }
      } else entries.push(remoteEntry(url, localName(name)));
    }
    const why = '?file= takes the name of a file or folder listing beside this page.';
    if (!entries.length) {
      cantOpen(refused.join(', ') || names.join(', '), refused.length ? why : 'the listing names no files.');
      return;
    }
    const keys = (parameters.get('keys') || '').replace(/,/g, ' ').trim();
    // The first file is fetched (by the head, unless it comes from a listing), and its instance of
    // the module made, while the module compiles.
    const [first] = entries;
    let early = first.url === firstFile?.url ? firstFile.contents : first.read();
    early.catch(() => {});
    const read = first.read;
    first.read = () => {
      const contents = early ?? read();
      early = null;
      return contents;
    };
    spare = newInstance();
    try {
      await Promise.all([compiled, loader]);
    } catch {
      return;  // the page says why it can't start
    }
    await openList(entries, keys);
    if (refused.length) notify(`Can't open ${refused.join(', ')}: ${why}`);
  }

  openFromAddress();
  Promise.all([compiled, loader]).catch((error) => {
    showMessage('The viewer could not start',
                `The page’s WebAssembly module could not be loaded or started (${error.message || error}).`, '');
    setState('failed');
  });

  window.artPage = { timing };
})();
