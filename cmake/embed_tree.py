#!/usr/bin/env python3
"""Turns a directory tree into a C++ source defining
    const velmor::renderer::AssetDirectory& <namespace>::<symbol>()
with every file's bytes pulled in by the assembler (.incbin) and the entries
of each directory sorted by name in byte order. A missing directory gives an
empty tree. With --sequences ZSTD, the frames of directories of numbered
frames (001.png, 002.png, ...) are compiled as frame sequences
(frame_sequence.py): a page animation of palette frames in sequences of at
most 22 frames, the other frames together in one, their bytes in the sidecar
file OUTPUT.bin.
Usage: embed_tree.py ROOT OUTPUT NAMESPACE SYMBOL [--sequences ZSTD]"""
import os
import sys
from concurrent.futures import ThreadPoolExecutor

import frame_sequence


def c_string(text):
    return '"' + "".join(ch if ch.isalnum() or ch in "/._- " else "\\%03o" % b
                         for ch in text for b in ch.encode("utf-8")) + '"'


def numbered_frames(names):
    """True when the names are 001.png, 002.png, ... without gaps."""
    return len(names) > 0 and names == ["%03d.png" % (i + 1) for i in range(len(names))]


def write_if_changed(path, data):
    """Leaves an unchanged file alone, so that nothing is rebuilt for it."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main():
    root, output, namespace, symbol = sys.argv[1:5]
    zstd = sys.argv[6] if len(sys.argv) > 6 and sys.argv[5] == "--sequences" else None
    files, directories = [], []  # (index, relative path)

    def walk(relative):
        node = len(directories)
        directories.append((relative, []))
        full = os.path.join(root, relative) if relative else root
        names = sorted(os.listdir(full), key=lambda n: n.encode("utf-8")) if os.path.isdir(full) else []
        for name in names:
            path = f"{relative}/{name}" if relative else name
            if os.path.isdir(os.path.join(root, path)):
                directories[node][1].append(("dir", walk(path)))
            elif os.path.isfile(os.path.join(root, path)):
                files.append(path)
                directories[node][1].append(("file", len(files) - 1))
        return node

    walk("")
    # file index -> frame number; the sequences' bytes go to one sidecar blob
    in_sequence, sequences, frames, blob = {}, [], [], bytearray()
    if zstd:
        pages, single = [], []
        for relative, entries in directories:
            refs = [ref for kind, ref in entries if kind == "file"]
            if len(refs) == len(entries) and numbered_frames([os.path.basename(files[r]) for r in refs]):
                (pages if len(refs) > 1 else single).append(refs)
        paths = lambda refs: [os.path.join(root, files[r]) for r in refs]
        with ThreadPoolExecutor(os.cpu_count()) as pool:
            encoded = list(pool.map(lambda refs: frame_sequence.palette(paths(refs), zstd), pages))
        # What is not a page animation is compiled as one sequence of still frames.
        rest = [r for refs, e in zip(pages, encoded) if e is None for r in refs] + [r for refs in single for r in refs]
        groups = list(zip(pages, encoded)) + [(rest, frame_sequence.rgba(paths(rest), zstd) if rest else None)]
        for refs, sequence in groups:
            if sequence is None:
                continue
            palette, placed, compressed = sequence
            palette_span = (len(blob), len(palette))
            blob += palette
            first = len(sequences)
            for data, size in compressed:
                sequences.append(((len(blob), len(data)), size))
                blob += data
            for ref, (width, height, number, offset) in zip(refs, placed):
                in_sequence[ref] = len(frames)
                frames.append((first + number, offset, width, height, palette_span))
    out = [f"// Generated from {root}; do not edit.",
           '#include "installer-renderer/asset_store.hpp"', "",
           "#include <cstdint>", "",
           "#ifdef _WIN32",
           '#define VELMOR_ASSET_SECTION ".section .rdata,\\"dr\\""',
           "#else",
           '#define VELMOR_ASSET_SECTION ".section .rodata"',
           "#endif", ""]

    def incbin(label, path):
        absolute = os.path.abspath(path).replace("\\", "/").replace('"', '\\"')
        out.append(f'__asm__(VELMOR_ASSET_SECTION "\\n.balign 16\\n.globl {label}\\n{label}:\\n.incbin \\"{absolute}\\"\\n'
                   f'.globl {label}_end\\n{label}_end:\\n.byte 0\\n.text\\n");')
        out.append(f'extern "C" const std::uint8_t {label}[], {label}_end[];')

    for i, path in enumerate(files):
        if i not in in_sequence:
            incbin(f"velmor_asset_{symbol}_{i}", os.path.join(root, path))
    blob_label = f"velmor_asset_{symbol}_sequences"
    if sequences:
        write_if_changed(output + ".bin", bytes(blob))
        incbin(blob_label, output + ".bin")
    out += ["", f"namespace {namespace} {{", "namespace {", "using velmor::renderer::AssetDirectory;",
            "using velmor::renderer::AssetEntry;", "using velmor::renderer::AssetFile;",
            "using velmor::renderer::FrameSequence;", "using velmor::renderer::SequenceFrame;"]

    def blob_span(span):
        return f"std::span<const std::uint8_t>{{{blob_label} + {span[0]}, {span[1]}}}"

    for n, (compressed, size) in enumerate(sequences):
        out.append(f"const FrameSequence kSequence{n}{{{blob_span(compressed)}, {size}}};")
    for n, (sequence, offset, width, height, palette) in enumerate(frames):
        colours = blob_span(palette) if palette[1] else "{}"
        out.append(f"const SequenceFrame kFrame{n}{{&kSequence{sequence}, {offset}, {width}, {height}, {colours}}};")
    for index in range(len(directories)):
        out.append(f"extern const AssetDirectory kDirectory{index};")
    for index, (relative, entries) in enumerate(directories):
        items = []
        for kind, ref in entries:
            if kind == "dir":
                items.append(f"AssetEntry{{&kDirectory{ref}}}")
            elif ref in in_sequence:
                items.append(f"AssetEntry{{AssetFile{{{c_string(files[ref])}, {{}}, &kFrame{in_sequence[ref]}}}}}")
            else:
                label = f"velmor_asset_{symbol}_{ref}"
                items.append(f"AssetEntry{{AssetFile{{{c_string(files[ref])}, "
                             f"{{{label}, static_cast<std::size_t>({label}_end - {label})}}}}}}")
        if items:
            out.append(f"const AssetEntry kEntries{index}[] = {{" + ", ".join(items) + "};")
            out.append(f"const AssetDirectory kDirectory{index}{{{c_string(relative)}, kEntries{index}}};")
        else:
            out.append(f"const AssetDirectory kDirectory{index}{{{c_string(relative)}, {{}}}};")
    out += ["}  // namespace", f"const AssetDirectory& {symbol}() {{ return kDirectory0; }}",
            f"}}  // namespace {namespace}", ""]
    write_if_changed(output, "\n".join(out))


if __name__ == "__main__":
    main()
