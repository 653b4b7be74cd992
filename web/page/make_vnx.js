// "Make VNX from a picture…": the page decodes the picture itself (the module has no PNG
// library), vnxmake's module (vnxmake.js, loaded the first time it is asked for) makes VNX art of
// its pixels with vnxmake's library, and the art opens in
// vnxview at once, as a file opened with "Open file…", under vnxmake's messages and "Save VNX
// file" to download it.
(() => {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const ui = {
    make: $('make-vnx'), picture: $('make-picture'), save: $('save-vnx'), open: $('file'), program: $('program'),
    notice: $('notice'), noticeText: $('notice-text'),
  };
  let made = null;  // { name, bytes } of the art made last

  function say(text) {
    ui.noticeText.textContent = text.trimEnd();
    ui.notice.hidden = false;
  }

  // The picture's pixels as they are in the file: no colour management, alpha not premultiplied.
  async function pixelsOf(file) {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return { rgba: data, width: bitmap.width, height: bitmap.height };
  }

  // Opens the art as the page opens a file the user chose, in vnxview; vnxmake's messages and
  // "Save VNX file" are shown once the run has started, as the page clears its messages for a new
  // file, and go with the next file opened.
  function show(name, bytes, messages) {
    const runs = document.body.dataset.runs;
    let ours = null;
    const shown = new MutationObserver(() => {
      if (document.body.dataset.runs === runs) return;
      if (ours === null) {
        ours = document.body.dataset.runs;
        say(messages);
        ui.save.hidden = false;
      } else if (document.body.dataset.runs !== ours) {
        shown.disconnect();
        ui.save.hidden = true;
      }
    });
    shown.observe(document.body, { attributes: true, attributeFilter: ['data-runs'] });
    if (ui.program.value) ui.program.value = 'vnxview';
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], name));
    ui.open.files = transfer.files;
    ui.open.dispatchEvent(new Event('change'));
  }

  // vnxmake's module factory, once its script is in.
  let loaded = null;
  function loadVnxmake() {
    loaded ??= new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'vnxmake.js';
      script.onload = () => resolve(window.createVnxmake);
      script.onerror = () => {
        loaded = null;  // asked again, it is tried again
        reject(new Error('vnxmake.js could not be loaded'));
      };
      document.head.append(script);
    });
    return loaded;
  }

  async function makeArt(file) {
    const name = `${String(file.name).split(/[\\/]/).pop().replace(/\.[^.]*$/, '') || 'picture'}.vnx`;
    let picture;
    try {
      picture = await pixelsOf(file);
    } catch (error) {
      say(`vnxmake: ${file.name} is not a picture this browser can read: ${error.message || error}`);
      return;
    }
    let module;
    try {
      module = await (await loadVnxmake())({ print() {}, printErr(text) { console.warn(text); } });
    } catch (error) {
      say(`vnxmake: ${error.message || error}`);
      return;
    }
    const at = module._malloc(picture.rgba.length);
    module.HEAPU8.set(picture.rgba, at);
    const status = module.ccall('web_make_art', 'number', ['number', 'number', 'number', 'string', 'string'],
                                [at, picture.width, picture.height, file.name, name]);
    module._free(at);
    const messages = module.ccall('web_made', 'string', [], []).trimEnd().replace(/^/gm, 'vnxmake: ');
    if (status !== 0) {
      say(messages);
      return;
    }
    made = { name, bytes: module.FS.readFile(name) };
    show(name, made.bytes, messages);
  }

  ui.make.addEventListener('click', () => ui.picture.click());
  ui.picture.addEventListener('change', () => {
    const [file] = ui.picture.files;
    ui.picture.value = '';
    if (file) makeArt(file);
  });
  ui.save.addEventListener('click', () => {
    if (!made) return;
    const url = URL.createObjectURL(new Blob([made.bytes], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = made.name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  });
})();
