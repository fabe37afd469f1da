"""Compiles animation frames as frame sequences: the frames' pixels, one frame
after the other, compressed by the zstd program as one zstd frame with
long-distance matching, so that what frames have in common is stored once
(consecutive frames of an animation differ in a few pixels, the pages of a
still skin share their background; PNG files compress each alone).

Two kinds, each decoded to exactly what the PNG files decode to:
- palette(paths, zstd): the numbered 8-bit palette frames of one page, one
  palette for them all (the union of theirs, red, green, blue and alpha per
  entry) and one index byte a pixel;
- rgba(paths, zstd): 8-bit RGBA or RGB frames of any sizes, four bytes a pixel
  (straight red, green, blue, alpha).
Each returns None when the files do not qualify, else (palette bytes,
[(width, height, sequence, offset)], [(compressed bytes, decompressed size)]):
a page animation is split into sequences of at most FRAMES_PER_SEQUENCE."""
import struct
import subprocess
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class Unsupported(Exception):
    pass


def _chunks(data):
    if not data.startswith(PNG_SIGNATURE):
        raise Unsupported("not a PNG file")
    pos = len(PNG_SIGNATURE)
    while pos + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise Unsupported("truncated chunk")
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise Unsupported("chunk checksum")
        yield kind, body
        if kind == b"IEND":
            return
        pos += 12 + length
    raise Unsupported("no IEND chunk")


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(raw, width, height, bpp):
    out = bytearray()
    stride = width * bpp
    prev = bytearray(stride)
    if len(raw) != (stride + 1) * height:
        raise Unsupported("image data of the wrong size")
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 255
        elif kind == 2:
            for x in range(stride):
                line[x] = (line[x] + prev[x]) & 255
        elif kind == 3:
            for x in range(stride):
                line[x] = (line[x] + (((line[x - bpp] if x >= bpp else 0) + prev[x]) >> 1)) & 255
        elif kind == 4:
            for x in range(stride):
                left, corner = (line[x - bpp], prev[x - bpp]) if x >= bpp else (0, 0)
                line[x] = (line[x] + _paeth(left, prev[x], corner)) & 255
        elif kind != 0:
            raise Unsupported("unknown filter")
        out += line
        prev = line
    return bytes(out)


def read_png(path):
    """(width, height, palette entries or None, pixels): an 8-bit palette
    image's indices, or an 8-bit RGB or RGBA image as straight RGBA."""
    with open(path, "rb") as f:
        data = f.read()
    header, palette, alpha, idat = None, None, None, []
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            alpha = body
        elif kind == b"IDAT":
            idat.append(body)
    if header is None:
        raise Unsupported("no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0 or width == 0 or height == 0:
        raise Unsupported("not an 8-bit non-interlaced image")
    raw = zlib.decompress(b"".join(idat))
    if colour == 3:
        if palette is None or len(palette) % 3:
            raise Unsupported("no palette")
        alpha = alpha or b""
        entries = [tuple(palette[i:i + 3]) + (alpha[i // 3] if i // 3 < len(alpha) else 255,)
                   for i in range(0, len(palette), 3)]
        indices = _unfilter(raw, width, height, 1)
        if max(indices) >= len(entries):
            raise Unsupported("index outside the palette")
        return width, height, entries, indices
    if colour == 6:
        return width, height, None, _unfilter(raw, width, height, 4)
    if colour == 2 and alpha is None:
        rgb = _unfilter(raw, width, height, 3)
        rgba = bytearray(width * height * 4)
        for c in range(3):
            rgba[c::4] = rgb[c::3]
        rgba[3::4] = b"\xff" * (width * height)
        return width, height, None, bytes(rgba)
    raise Unsupported("not an 8-bit palette, RGB or RGBA image")


# A page change starts decoding a sequence at its beginning, however far into
# the animation the new page's frame is; sequences of at most this many frames
# keep that within one frame period under Wine, for 3 % more bytes.
FRAMES_PER_SEQUENCE = 22


def _compress(pixels, zstd):
    # The declared size goes into the frame's header, where the decoder checks it.
    return subprocess.run([zstd, "-19", "--long=27", "-q", "-c", "--stream-size=%d" % len(pixels)],
                          input=pixels, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def _sequences(frames, pixels, bytes_per_pixel, per_sequence, zstd):
    """[(width, height, sequence, offset)] and [(compressed, size)]."""
    placed, sequences = [], []
    for start in range(0, len(frames), per_sequence):
        offset, chunk = 0, []
        for (width, height, _, _), data in zip(frames[start:start + per_sequence], pixels[start:start + per_sequence]):
            placed.append((width, height, len(sequences), offset))
            offset += width * height * bytes_per_pixel
            chunk.append(data)
        joined = b"".join(chunk)
        sequences.append((_compress(joined, zstd), len(joined)))
    return placed, sequences


def _read_all(paths):
    try:
        return [read_png(p) for p in paths]
    except (Unsupported, zlib.error, OSError):
        return None


def palette(paths, zstd):
    frames = _read_all(paths)
    if not frames or any(f[2] is None for f in frames) or len({(f[0], f[1]) for f in frames}) != 1:
        return None
    colours = {}
    planes = []
    for _, _, entries, indices in frames:
        for entry in entries:
            colours.setdefault(entry, len(colours))
        if len(colours) > 256:
            return None
        planes.append(indices.translate(bytes(colours[e] for e in entries).ljust(256, b"\0")))
    table = b"".join(bytes(c) for c in sorted(colours, key=colours.get))
    # Split evenly: 43 frames as 22 and 21.
    count = -(-len(frames) // FRAMES_PER_SEQUENCE)
    return (table,) + _sequences(frames, planes, 1, -(-len(frames) // count), zstd)


def rgba(paths, zstd):
    frames = _read_all(paths)
    if not frames or any(f[2] is not None for f in frames):
        return None
    return (b"",) + _sequences(frames, [f[3] for f in frames], 4, len(frames), zstd)
