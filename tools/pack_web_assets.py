#!/usr/bin/env python3
"""Packs the editor page (ui/web/) and the page's fonts into the asset pack the plug-in carries,
written as a C++ source file that defines the pack's bytes.

Usage: pack_web_assets.py OUTPUT.cpp WEB_FOLDER [FILE=PACK_PATH ...]  (fonts and generated data)

The pack is "KIVP" followed by the scrambled body: a 32-bit entry count, then per entry the
32-bit path length, the 32-bit data length, the UTF-8 path and the data (little-endian). The
scramble is the xorshift keystream of ui/AssetPack.cpp. Entries are sorted by path, so the same
files always give the same pack.
"""

import os
import struct
import sys

from scrambled_bytes import scramble

MAX_PATH_LENGTH = 1024
ASSET_PACK_SEED = 0x4B495650


def check_path(path: str) -> None:
    if not path or len(path.encode("utf-8")) > MAX_PATH_LENGTH or ".." in path or path.startswith("/") \
            or any(c in path for c in "\\%:"):
        sys.exit(f"pack_web_assets: unusable pack path {path!r}")


def collect(web_folder: str, fonts: list) -> dict:
    entries = {}
    for folder, subfolders, files in os.walk(web_folder):
        subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
        for name in sorted(files):
            if name.startswith("."):
                continue
            full = os.path.join(folder, name)
            path = os.path.relpath(full, web_folder).replace(os.sep, "/")
            check_path(path)
            with open(full, "rb") as f:
                entries[path] = f.read()
    for font in fonts:
        source, _, path = font.partition("=")
        check_path(path)
        if not os.path.isfile(source):
            sys.exit(f"pack_web_assets: {source} is missing (fonts: scripts/install-deps.sh installs them)")
        with open(source, "rb") as f:
            entries[path] = f.read()
    return entries


def pack(entries: dict) -> bytes:
    body = bytearray(struct.pack("<I", len(entries)))
    for path in sorted(entries):
        encoded = path.encode("utf-8")
        body += struct.pack("<II", len(encoded), len(entries[path]))
        body += encoded
        body += entries[path]
    return b"KIVP" + scramble(bytes(body), ASSET_PACK_SEED)


def write_source(output: str, data: bytes) -> None:
    lines = []
    for start in range(0, len(data), 32):
        lines.append(",".join(str(b) for b in data[start:start + 32]))
    text = ("// Written by tools/pack_web_assets.py; do not edit.\n"
            "#include <cstddef>\n\n"
            "namespace zarvik::ui::webassetpack\n{\n"
            f"extern const unsigned char bytes[];\nextern const std::size_t size;\n"
            f"const unsigned char bytes[] = {{\n" + ",\n".join(lines) + "\n};\n"
            f"const std::size_t size = {len(data)};\n"
            "} // namespace zarvik::ui::webassetpack\n")
    temporary = output + ".tmp"
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, output)


def main() -> None:
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, web_folder, fonts = sys.argv[1], sys.argv[2], sys.argv[3:]
    write_source(output, pack(collect(web_folder, fonts)))


if __name__ == "__main__":
    main()
