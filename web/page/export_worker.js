// The whole art as a palette PNG, made in a worker so that the page stays responsive: the rows
// are drawn and packed by the module a screenful at a time, compressed by the browser as they
// come and kept only compressed, so the memory needed doesn't grow with the art's pixels.
(() => {
  'use strict';

  if (typeof WorkerGlobalScope === 'undefined' || !(self instanceof WorkerGlobalScope)) return;

  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });

  function chunk(type, body) {
    const bytes = new Uint8Array(12 + body.length);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, body.length);
    for (let i = 0; i < 4; ++i) bytes[4 + i] = type.charCodeAt(i);
    bytes.set(body, 8);
    let crc = 0xffffffff;
    for (let i = 4; i < 8 + body.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    view.setUint32(8 + body.length, (crc ^ 0xffffffff) >>> 0);
    return bytes;
  }

  const kScreensAhead = 4;
  let goAhead = null;  // resolves when the page says to go on with a picture past the browsers' limits

  async function exportArt({ module: compiled, file, name, program, tallest }) {
    const module = await createToolkit({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(compiled, imports).then((instance) => done(instance));
        return {};
      },
      print() {}, printErr() {}, showFrame() {}, showProgress() {}, bell() {},
      nextKey: () => new Promise(() => {}),
    });
    module.FS.mkdir('/work');
    module.FS.mount(module.FS.filesystems.WORKERFS, { blobs: [{ name, data: file }] }, '/work');
    module.FS.chdir('/work');
    const rows = module.ccall('web_whole_art', 'number', ['string', 'string'], [program, name]);
    if (rows <= 0) {
      postMessage({ type: 'empty' });
      return;
    }
    const width = module._web_whole_art_width();
    const step = module._web_whole_art_screen_rows();
    const depth = module._web_whole_art_png_bit_depth();
    const colours = module._web_whole_art_png_colours();
    const palette = module.HEAPU8.slice(module._web_whole_art_png_palette(), module._web_whole_art_png_palette() + colours * 3);
    const lineBytes = 1 + Math.ceil((width * depth) / 8);
    const scanlines = (first, count) => {
      const pointer = module._web_whole_art_png_rows(first, count);
      return module.HEAPU8.slice(pointer, pointer + module._web_whole_art_rows_bytes());
    };
    const firstBand = scanlines(0, Math.min(step, rows));
    const lineHeight = firstBand.length / lineBytes / Math.min(step, rows);
    const height = rows * lineHeight;
    postMessage({ type: 'size', width, height, rows });
    if (height > tallest) await new Promise((resolve) => { goAhead = resolve; });

    const compressor = new CompressionStream('deflate');
    const data = [];
    const collected = (async () => {
      const reader = compressor.readable.getReader();
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        data.push(chunk('IDAT', value));
      }
    })();
    const writer = compressor.writable.getWriter();
    // A few screens are handed to the compressor ahead, so that it never waits for the next one
    // to be drawn; more would only hold more memory.
    const written = [];
    let told = 0;
    for (let first = 0; first < rows; first += step) {
      const count = Math.min(step, rows - first);
      written.push(writer.write(first === 0 ? firstBand : scanlines(first, count)));
      if (written.length > kScreensAhead) await written.shift();
      const now = performance.now();
      if (now - told > 100) {
        told = now;
        postMessage({ type: 'progress', rows: first + count });
      }
    }
    await Promise.all(written);
    await writer.close();
    await collected;
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([depth, 3, 0, 0, 0], 8);  // palette-indexed, not interlaced
    const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const png = new Blob([signature, chunk('IHDR', header), chunk('PLTE', palette), ...data, chunk('IEND', new Uint8Array(0))],
                         { type: 'image/png' });
    postMessage({ type: 'done', png, rows });
  }

  self.onmessage = ({ data }) => {
    if (data.type === 'go') {
      goAhead?.();
      return;
    }
    exportArt(data).catch((error) => postMessage({ type: 'failed', message: String(error?.message || error) }));
  };
})();
