#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora: small VNX files, self-displaying files, PCX files,
terminal input and the like, built here byte by byte. Usage: make_seeds.py DIR (one
subdirectory per target)."""
import os
import struct
import sys
import zlib

VNX_ART = 4289
TRAILER = 4375
SCREEN = 4000


def palette(shift):
    return bytes(((i * 7 + shift) % 64) for i in range(192))


def font(shift):
    return bytes(((i * 37 + shift) & 0xFF) for i in range(4096))


def rows(count, extra=0):
    """Rows whose cells say where they came from: character = row, attribute = column."""
    art = bytearray()
    for r in range(count):
        for c in range(80):
            art += bytes((r & 0xFF, c & 0xFF))
    return bytes(art) + bytes(range(extra))


def vnx(art, header=0):
    return bytes((header,)) + palette(3) + font(5) + art


def trailer(art_start, status=b"ART - Esc leaves", fade_in=0, fade_out=0, size=0):
    status = status[:80].ljust(80, b"\0")
    return (struct.pack("<i", art_start) + bytes((fade_in, fade_out)) + palette(11) + status + bytes((size,)) +
            font(13))


def stub(length):
    return (b"MZ" + bytes((i * 13) & 0xFF for i in range(length)))[:length]


def self_displaying(stub_length, art, **fields):
    start = fields.pop("art_start", stub_length)
    return stub(stub_length) + art + trailer(start, **fields)


def pcx_header(width=320, height=200, bits=8, planes=1, line_bytes=320, version=5, encoding=1):
    h = bytearray(128)
    h[0], h[1], h[2], h[3] = 0x0A, version, encoding, bits
    struct.pack_into("<HHHH", h, 4, 0, 0, width - 1, height - 1)
    h[65] = planes
    struct.pack_into("<H", h, 66, line_bytes)
    return bytes(h)


def pcx_palette():
    return bytes((i * 3 + c * 85) & 0xFF for i in range(256) for c in range(3))


def rle(pixels):
    """PCX run-length encoding of one long run of pixels, runs across row ends."""
    out = bytearray()
    i = 0
    while i < len(pixels):
        value = pixels[i]
        run = 1
        while i + run < len(pixels) and pixels[i + run] == value and run < 63:
            run += 1
        if run > 1 or value >= 0xC0:
            out += bytes((0xC0 | run, value))
        else:
            out.append(value)
        i += run
    return bytes(out)


def pcx(data, marker=True):
    return pcx_header() + data + (b"\x0c" if marker else b"") + pcx_palette()


def vnx_seeds():
    return {
        "empty": b"",
        "header-only": b"\x1a",
        "palette-cut": vnx(b"")[:100],
        "font-cut": vnx(b"")[:2000],
        "no-art": vnx(b""),
        "one-row": vnx(rows(1)),
        "short-art": vnx(rows(10, 80)),
        "one-screen": vnx(rows(25)),
        "screen-and-a-byte": vnx(rows(25, 1)),
        "several-screens-odd": vnx(rows(60, 77), header=0xFF),
    }


def selfshow_seeds():
    art = rows(40, 3)
    return {
        "empty": b"",
        "shorter-than-trailer": trailer(0)[:3000],
        "trailer-only": trailer(0),
        "stub-only": stub(600) + trailer(0),
        "ordinary": self_displaying(500, art),
        "short-art": self_displaying(500, rows(5)),
        "negative-start": self_displaying(500, art, art_start=-4000),
        "huge-start": self_displaying(500, art, art_start=0x7FFFFFF0),
        "start-in-trailer": self_displaying(500, art, art_start=500 + len(art) + 100),
        "full-status": self_displaying(500, art, status=bytes(0x41 + i % 26 for i in range(80))),
        "status-controls": self_displaying(500, art, status=b"AB\rC\bD\nE\x07F\n\n\nG", fade_in=5, size=9),
    }


def pcx_seeds():
    gradient = bytes((x + y) & 0xFF for y in range(200) for x in range(320))
    flat = bytes(64000)
    literal_only = bytes((i % 0xC0) for i in range(64000))
    return {
        "empty": b"",
        "header-cut": pcx_header()[:60],
        "header-only": pcx_header(),
        "gradient": pcx(rle(gradient)),
        "flat": pcx(rle(flat)),
        "literals": pcx(literal_only),
        "no-marker": pcx(rle(flat), marker=False),
        "data-ends-early": pcx_header() + rle(gradient)[:5000],
        "shorter-than-palette": pcx_header() + b"\xc5\x01" * 100,
        "zero-runs": pcx(b"\xc0\x07" * 50 + rle(flat)),
        "run-past-end": pcx(rle(flat[:63990]) + b"\xff\x22" * 2),
        "wrong-header": pcx_header(width=640, height=480, bits=1, planes=4, line_bytes=80) + rle(flat) + b"\x0c" +
                        pcx_palette(),
    }


def key_seeds():
    return {
        "text": b"hello, world\r",
        "cursor": b"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
        "ss3": b"\x1bOA\x1bOB\x1bOH\x1bOF\x1bOP\x1bOQ\x1bOM\x1bOj",
        "tilde": b"\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[15~\x1b[24~",
        "modified": b"\x1b[1;5A\x1b[5;3~\x1b[1;2H\x1bO5C\x1b[a\x1bOb\x1b[5$\x1b[6^\x1b[2@",
        "linux": b"\x1b[[A\x1b[[E",
        "alt": b"\x1bx\x1b1\x1b\x1b\x1b",
        "broken": b"\x1b[12;\x1b[?25h\x1b[>1;2;3m\x1b[99999999~\x1b[1;2;3;4A\x1b[\x03",
        "controls": b"\x00\x08\x09\x0a\x0d\x7f\x80\xc3\xa9\xff",
        "answers": b"\x1b]11;rgb:0000/ffff/1234\x07\x1bP1$r0m\x1b\\\x1b_Gi=31;OK\x1b\\\x1b^x\x1bXy\x1b\\\x1b\\",
        "mouse": b"\x1b[<64;10;5M\x1b[<65;1;1M\x1b[<0;3;3m\x1b[M`!!\x1b[Ma\xff\xff",
    }


def answer_seeds():
    return {
        "kitty": b"\x1b_Gi=31;OK\x1b\\\x1b[6;16;8t\x1b[4;480;800t\x1b[?62;22c",
        "sixel": b"\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;22c",
        "typed": b"a\x1b[A\x1b]11;rgb:0/0/0\x07q\x1bP1$r0m\x1b\\\x1b\x1b[?62c\x1b[",
    }


def sauce_seeds():
    def record(title=b"Dusk", date=b"20240229", comments=0):
        fields = b"SAUCE00" + title.ljust(35) + b"Ann".ljust(20) + b"Group".ljust(20) + date.ljust(8)
        return fields + bytes(104 - len(fields)) + bytes([comments]) + bytes(23)
    def block(*lines):
        return b"COMNT" + b"".join(line.ljust(64) for line in lines)
    art = vnx(rows(3))
    return {
        "no-record": art,
        "record": art + b"\x1a" + record(),
        "comments": art + b"\x1a" + block(b"first", b"caf\x82 \xdb") + record(comments=2),
        "comments-past-the-start": record(comments=255),
        "comments-unmarked": art + b"x" * 69 + record(comments=1),
        "bad-date": art + record(date=b"2023\x0702"),
        "record-cut": (art + record())[:-1],
        "self-displaying": selfshow_seeds()["status-controls"],
    }


def png(width, height, colour_type, depth, rows, palette=None, trns=None):
    """A PNG of the rows given (each a bytes of packed samples), filter 0 on every row."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    data = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette:
        data += chunk(b"PLTE", palette)
    if trns:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(b"".join(b"\0" + row for row in rows)))
    return b"\x89PNG\r\n\x1a\n" + data + chunk(b"IEND", b"")


def png_seeds():
    """Pictures vnxmake takes: exact pixel art, too many colours, scaled up, transparent."""
    two_colours = [bytes(((x // 8 + y) % 3 and (x * y) & 0xFF) for x in range(640)) for y in range(16)]
    return {
        "pixel-art-indexed.png": png(640, 16, 3, 8, two_colours,
                                     palette=bytes(c for i in range(256) for c in (i, 255 - i, i * 7 & 0xFF))),
        "many-colours-rgb.png": png(640, 20, 2, 8, [bytes((x + y * 3 + c * 50) & 0xFF for x in range(640) for c in range(3))
                                                    for y in range(20)]),
        "scaled-grey.png": png(1280, 34, 0, 8, [bytes(((x // 16) * 37 + (y // 2) * 11) & 0xFF for x in range(1280))
                                                for y in range(34)]),
        "transparent-2bit.png": png(640, 16, 3, 2, [bytes((x * 7 + y) & 0xFF for x in range(160)) for y in range(16)],
                                    palette=bytes(range(12)), trns=bytes((0, 128))),
    }


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py DIR")
    top = sys.argv[1]
    corpora = {
        "vnxview_fuzz": vnx_seeds(),
        "selfshow_fuzz": selfshow_seeds(),
        "selfpack_extract_fuzz": selfshow_seeds(),
        "pcx_load_fuzz": pcx_seeds(),
        "terminal_keys_fuzz": key_seeds(),
        "terminal_answers_fuzz": answer_seeds(),
        "art_info_fuzz": sauce_seeds(),
        "vnxmake_fuzz": png_seeds(),
    }
    for target, seeds in corpora.items():
        directory = os.path.join(top, target)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, "seed-" + name), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
