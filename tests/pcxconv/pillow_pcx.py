"""Pillow's PCX encoder and decoder for the converter's tests, on indexed pictures kept as raw files:
320x200 palette indices, top row first, then 256 palette entries of red, green, blue (0..255).

    pillow_pcx.py encode INDEXED OUT.pcx    writes the picture as a PCX file with Pillow
    pillow_pcx.py decode IN.pcx INDEXED     reads a PCX file with Pillow into the raw form
"""
import sys

from PIL import Image

WIDTH, HEIGHT = 320, 200


def encode(indexed_path, pcx_path):
    with open(indexed_path, "rb") as f:
        data = f.read()
    picture = Image.frombytes("P", (WIDTH, HEIGHT), data[: WIDTH * HEIGHT])
    picture.putpalette(data[WIDTH * HEIGHT : WIDTH * HEIGHT + 768])
    picture.save(pcx_path, format="PCX")


def decode(pcx_path, indexed_path):
    with Image.open(pcx_path) as picture:
        if picture.format != "PCX" or picture.mode != "P" or picture.size != (WIDTH, HEIGHT):
            sys.exit(f"{pcx_path}: {picture.format} {picture.mode} {picture.size}, not a 320x200 palette picture")
        pixels = picture.tobytes()
        palette = bytes(picture.getpalette("RGB"))
    palette = (palette + bytes(768))[:768]
    with open(indexed_path, "wb") as f:
        f.write(pixels + palette)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("encode", "decode"):
        sys.exit(__doc__)
    {"encode": encode, "decode": decode}[sys.argv[1]](sys.argv[2], sys.argv[3])
