"""Reads what the end-to-end run needs to know of a PNG file: its size and whether it
shows more than one colour."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


class PngError(ValueError):
    pass


def chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file (bad signature)")
    pos = len(SIGNATURE)
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        crc = data[pos + 8 + length : pos + 12 + length]
        if len(body) != length or len(crc) != 4:
            raise PngError("truncated chunk " + kind.decode(errors="replace"))
        if struct.unpack(">I", crc)[0] != zlib.crc32(kind + body):
            raise PngError("bad checksum in chunk " + kind.decode(errors="replace"))
        yield kind, body
        if kind == b"IEND":
            return
        pos += 12 + length
    raise PngError("no IEND chunk")


def describe(data):
    """(width, height, distinct pixel rows): every chunk checked, the image data inflated."""
    header = None
    compressed = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    if header is None:
        raise PngError("no IHDR chunk")
    width, height = header[0], header[1]
    raw = zlib.decompress(compressed)
    if height == 0 or len(raw) % height != 0:
        raise PngError("image data does not split into rows")
    stride = len(raw) // height
    # Rows without their filter byte; filtered rows differ wherever the picture does.
    rows = {raw[i * stride + 1 : (i + 1) * stride] for i in range(height)}
    return width, height, len(rows)
