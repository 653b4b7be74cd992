// The whole art as a palette PNG, made in a worker so that the page stays responsive: the rows
// are drawn and packed by the module a screenful at a time and compressed as they come, in
// pieces on several more workers at once, and kept only compressed, so the memory needed
// doesn't grow with the art's pixels.
(() => {
  'use strict';

  if (typeof WorkerGlobalScope === 'undefined' || !(self instanceof WorkerGlobalScope)) return;

  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });

  // A PNG chunk as the parts of a Blob: its length and type, the body as it is (not copied),
  // its CRC.
  function chunk(type, body) {
    const head = new Uint8Array(8);
    new DataView(head.buffer).setUint32(0, body.length);
    for (let i = 0; i < 4; ++i) head[4 + i] = type.charCodeAt(i);
    let crc = 0xffffffff;
    for (let i = 4; i < 8; ++i) crc = crcTable[(crc ^ head[i]) & 0xff] ^ (crc >>> 8);
    for (let i = 0; i < body.length; ++i) crc = crcTable[(crc ^ body[i]) & 0xff] ^ (crc >>> 8);
    const tail = new Uint8Array(4);
    new DataView(tail.buffer).setUint32(0, (crc ^ 0xffffffff) >>> 0);
    return [head, body, tail];
  }

  // ---- one zlib stream compressed in pieces ----

  // The browser's compressor has no flush: each piece is a raw deflate stream of its own, whose
  // final block is then made one that the next piece's blocks follow (its final bit cleared,
  // an empty stored block after it that ends on a byte boundary, as a sync flush writes). The
  // pieces' streams joined under a zlib header, with the Adler-32 of all the rows after them,
  // are one zlib stream; matches only don't reach back into the piece before.
  const kPieceScreens = 4, kCompressors = 3;
  const kLengthExtraBits = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
  const kDistanceExtraBits = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
  const kCodeLengthOrder = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

  // A canonical Huffman code from its code lengths: how many codes each length has, and the
  // symbols in code order.
  function huffman(lengths) {
    const count = new Uint16Array(16), next = new Uint16Array(16), symbols = new Uint16Array(lengths.length);
    for (const length of lengths) ++count[length];
    count[0] = 0;
    for (let length = 1; length < 16; ++length) next[length] = next[length - 1] + count[length - 1];
    lengths.forEach((length, symbol) => { if (length) symbols[next[length]++] = symbol; });
    return { count, symbols };
  }

  const fixedCodes = [
    huffman(Uint8Array.from({ length: 288 }, (_, s) => (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8))),
    huffman(new Uint8Array(30).fill(5)),
  ];

  // Where the final block of a raw deflate stream starts and where its bits end, found by
  // reading the blocks through (their symbols decoded, nothing inflated).
  function finalBlock(bytes) {
    let at = 0;  // in bits
    const bits = (count) => {
      let value = 0;
      for (let i = 0; i < count; ++i, ++at) value |= ((bytes[at >> 3] >> (at & 7)) & 1) << i;
      return value;
    };
    const decode = ({ count, symbols }) => {
      let code = 0, first = 0, index = 0;
      for (let length = 1; length < 16; ++length, ++at) {
        code |= (bytes[at >> 3] >> (at & 7)) & 1;
        if (code - count[length] < first) {
          ++at;
          return symbols[index + code - first];
        }
        index += count[length];
        first = (first + count[length]) << 1;
        code <<= 1;
      }
      throw new Error('the compressor wrote no deflate data');
    };
    const dynamicCodes = () => {
      const literals = bits(5) + 257, distances = bits(5) + 1, codeLengthCodes = bits(4) + 4;
      const codeLengths = new Uint8Array(19);
      for (let i = 0; i < codeLengthCodes; ++i) codeLengths[kCodeLengthOrder[i]] = bits(3);
      const lengthCode = huffman(codeLengths);
      const lengths = new Uint8Array(literals + distances);
      for (let i = 0; i < lengths.length;) {
        const symbol = decode(lengthCode);
        if (symbol < 16) {
          lengths[i++] = symbol;
          continue;
        }
        const [length, times] = symbol === 16 ? [lengths[i - 1], 3 + bits(2)] : [0, symbol === 17 ? 3 + bits(3) : 11 + bits(7)];
        lengths.fill(length, i, i + times);
        i += times;
      }
      return [huffman(lengths.subarray(0, literals)), huffman(lengths.subarray(literals))];
    };
    for (;;) {
      const start = at;
      const final = bits(1), type = bits(2);
      if (type === 0) {
        at = (at + 7) & ~7;
        at += (4 + (bytes[at >> 3] | (bytes[(at >> 3) + 1] << 8))) * 8;
      } else if (type === 3) {
        throw new Error('the compressor wrote no deflate data');
      } else {
        const [literals, distances] = type === 1 ? fixedCodes : dynamicCodes();
        for (let symbol = decode(literals); symbol !== 256; symbol = decode(literals)) {
          if (symbol < 256) continue;
          at += kLengthExtraBits[symbol - 257];
          const distance = decode(distances);
          at += kDistanceExtraBits[distance];
        }
      }
      if (at > bytes.length * 8) throw new Error('the compressor\'s data ends early');
      if (final) return { start, end: at };
    }
  }

  // The raw deflate stream `bytes` as one that goes on after its last block: its bytes, changed
  // in place, and the bytes that follow them.
  function goingOn(bytes) {
    const { start, end } = finalBlock(bytes);
    bytes[start >> 3] &= ~(1 << (start & 7));
    if (end & 7) bytes[end >> 3] &= (1 << (end & 7)) - 1;  // the header bits (not final, stored) and the padding are zero
    const length = Math.ceil((end + 3) / 8);  // with the stored block's three header bits
    const following = new Uint8Array(Math.max(0, length - bytes.length) + 4);
    following.set([0, 0, 0xff, 0xff], following.length - 4);  // the stored block's length, 0, and its complement
    return [bytes.subarray(0, Math.min(length, bytes.length)), following];
  }

  function adler32(adler, bytes) {
    let a = adler & 0xffff, b = adler >>> 16;
    for (let i = 0; i < bytes.length;) {
      for (const end = Math.min(bytes.length, i + 5552); i < end; ++i) {
        a += bytes[i];
        b += a;
      }
      a %= 65521;
      b %= 65521;
    }
    return ((b << 16) | a) >>> 0;
  }

  // On a compressing worker: one piece, its bytes given back, going on unless it is the last.
  async function compressPiece({ id, parts, last }) {
    const compressor = new CompressionStream('deflate-raw');
    const writer = compressor.writable.getWriter();
    for (const part of parts) writer.write(part).catch(() => {});  // a failure shows in what is read
    writer.close().catch(() => {});
    const bytes = new Uint8Array(await new Response(compressor.readable).arrayBuffer());
    const piece = last ? [bytes] : goingOn(bytes);
    postMessage({ type: 'compressed', id, piece }, [...new Set(piece.map((part) => part.buffer))]);
  }

  // Workers that compress pieces, one piece each at a time.
  function compressors(count) {
    const workers = Array.from({ length: count }, () => new Worker('toolkit.js'));
    const idle = [...workers], waiting = [], pieces = new Map();
    let pieceIds = 0;
    const release = (worker) => (waiting.length ? waiting.shift()(worker) : idle.push(worker));
    for (const worker of workers) {
      worker.onmessage = ({ data }) => {
        const piece = pieces.get(data.id);
        pieces.delete(data.id);
        release(worker);
        if (data.type === 'compressed') piece.resolve(data.piece);
        else piece.reject(new Error(data.message));
      };
      worker.onerror = (event) => {
        event.preventDefault();
        for (const piece of pieces.values()) piece.reject(new Error(event.message || 'a compressing worker failed'));
        pieces.clear();
        release(worker);  // what it takes next fails the same way, and the export says so
      };
    }
    return {
      // Waits for a worker to take the piece; gives { compressed }, its bytes to come.
      async take(parts, last) {
        const worker = idle.pop() ?? await new Promise((resolve) => waiting.push(resolve));
        const id = pieceIds++;
        const compressed = new Promise((resolve, reject) => pieces.set(id, { resolve, reject }));
        compressed.catch(() => {});
        worker.postMessage({ type: 'compress', id, parts, last }, parts.map((part) => part.buffer));
        return { compressed };
      },
      end() { for (const worker of workers) worker.terminate(); },
    };
  }

  let goAhead = null;  // resolves when the page says to go on with a picture past the browsers' limits

  async function exportArt({ module: compiled, file, name, program, tallest }) {
    // The compressing workers start while the module does. A few are as fast as many (the
    // browser's compressor is quick beside the rest) and each costs memory; the page's own
    // thread and this one are left free of compression.
    const pool = compressors(Math.max(1, Math.min(kCompressors, (navigator.hardwareConcurrency || 2) - 2)));
    try {
      await exportWith(pool, { module: compiled, file, name, program, tallest });
    } finally {
      pool.end();
    }
  }

  async function exportWith(pool, { module: compiled, file, name, program, tallest }) {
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

    const pieces = [];
    let adler = 1, compressedRows = 0, told = 0;
    let parts = [], partRows = 0;
    for (let first = 0; first < rows; first += step) {
      const count = Math.min(step, rows - first);
      const band = first === 0 ? firstBand : scanlines(first, count);
      adler = adler32(adler, band);
      parts.push(band);
      partRows += count;
      const last = first + count >= rows;
      if (parts.length < kPieceScreens && !last) continue;
      const { compressed } = await pool.take(parts, last);
      const pieceRows = partRows;
      pieces.push(compressed.then((piece) => {
        compressedRows += pieceRows;
        const now = performance.now();
        if (now - told > 100) {
          told = now;
          postMessage({ type: 'progress', rows: compressedRows });
        }
        return piece.flatMap((part) => chunk('IDAT', part));
      }));
      parts = [];
      partRows = 0;
    }
    const idats = await Promise.all(pieces);
    const checksum = new Uint8Array(4);
    new DataView(checksum.buffer).setUint32(0, adler);
    const data = [...chunk('IDAT', new Uint8Array([0x78, 0x9c])), ...idats.flat(), ...chunk('IDAT', checksum)];
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([depth, 3, 0, 0, 0], 8);  // palette-indexed, not interlaced
    const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const png = new Blob([signature, ...chunk('IHDR', header), ...chunk('PLTE', palette), ...data, ...chunk('IEND', new Uint8Array(0))],
                         { type: 'image/png' });
    postMessage({ type: 'done', png, rows });
  }

  self.onmessage = ({ data }) => {
    if (data.type === 'compress') {
      compressPiece(data).catch((error) => postMessage({ type: 'failed', id: data.id, message: String(error?.message || error) }));
      return;
    }
    if (data.type === 'go') {
      goAhead?.();
      return;
    }
    exportArt(data).catch((error) => postMessage({ type: 'failed', message: String(error?.message || error) }));
  };
})();
