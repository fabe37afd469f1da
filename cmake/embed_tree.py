#!/usr/bin/env python3
"""Turns a directory tree into a C++ source defining
    const velmor::renderer::AssetDirectory& <namespace>::<symbol>()
with every file's bytes pulled in by the assembler (.incbin) and the entries
of each directory sorted by name in byte order. A missing directory gives an
empty tree. Usage: embed_tree.py ROOT OUTPUT NAMESPACE SYMBOL"""
import os
import sys


def c_string(text):
    return '"' + "".join(ch if ch.isalnum() or ch in "/._- " else "\\%03o" % b
                         for ch in text for b in ch.encode("utf-8")) + '"'


def main():
    root, output, namespace, symbol = sys.argv[1:5]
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
    out = [f"// Generated from {root}; do not edit.",
           '#include "installer-renderer/asset_store.hpp"', "",
           "#include <cstdint>", "",
           "#ifdef _WIN32",
           '#define VELMOR_ASSET_SECTION ".section .rdata,\\"dr\\""',
           "#else",
           '#define VELMOR_ASSET_SECTION ".section .rodata"',
           "#endif", ""]
    for i, path in enumerate(files):
        label = f"velmor_asset_{symbol}_{i}"
        absolute = os.path.abspath(os.path.join(root, path)).replace("\\", "/").replace('"', '\\"')
        out.append(f'__asm__(VELMOR_ASSET_SECTION "\\n.balign 16\\n.globl {label}\\n{label}:\\n.incbin \\"{absolute}\\"\\n'
                   f'.globl {label}_end\\n{label}_end:\\n.byte 0\\n.text\\n");')
        out.append(f'extern "C" const std::uint8_t {label}[], {label}_end[];')
    out += ["", f"namespace {namespace} {{", "namespace {", "using velmor::renderer::AssetDirectory;",
            "using velmor::renderer::AssetEntry;", "using velmor::renderer::AssetFile;"]
    for index in range(len(directories)):
        out.append(f"extern const AssetDirectory kDirectory{index};")
    for index, (relative, entries) in enumerate(directories):
        items = []
        for kind, ref in entries:
            if kind == "dir":
                items.append(f"AssetEntry{{&kDirectory{ref}}}")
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
    text = "\n".join(out)
    if not os.path.exists(output) or open(output, encoding="utf-8").read() != text:
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
