#!/usr/bin/env python3
"""make_corpus.py [DIR]: writes the hostile payload corpus (default: corpus/
beside this script).

Each case becomes up to three files, one per way a payload arrives:
  CASE.bundle         a full installer's payload (archive, zstd, footer; no
                      stub: a file that is not a PE image carries its footer
                      at its very end)
  CASE.tar.zst        an update package
  CASE.manifest.json  the manifest of a payload directory, and CASE.files/
                      that directory where its names are harmless and only
                      its contents lie
The packer refuses to make any of them, hence this script. The cases and
what each must be refused with are in hostile_payload_test.cpp.
"""
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tarfile

CLIENT = b"MZ the client"


def manifest(files):
    return json.dumps({
        "schemaVersion": 1,
        "productId": "velmor",
        "version": "6.6.6",
        "architecture": "x64",
        "entryExecutable": "velmor.exe",
        "receiptFileName": ".velmor-install-receipt.json",
        "files": [{"path": p, "size": s, "sha256": hashlib.sha256(d).hexdigest()} for p, s, d in files],
    }, ensure_ascii=False).encode()


def zstd(data):
    return subprocess.run(["zstd", "-q", "-c", "-3"], input=data, stdout=subprocess.PIPE, check=True).stdout


def bundle(listed, entries):
    def entry(path, data):
        name = path.encode()
        return struct.pack("<IQ", len(name), len(data)) + name + data

    text = manifest(listed)
    body = b"VELMORP1" + struct.pack("<I", len(entries) + 1) + entry("__installer/payload-manifest.json", text)
    for path, data in entries:
        body += entry(path, data)
    payload = zstd(body)
    footer = b"VELMOR-BUNDLE-V1" + struct.pack("<QQ", 0, len(payload)) + hashlib.sha256(payload).digest()
    return payload + footer


def package(listed, entries, links=()):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as tar:
        def add(name, data):
            info = tarfile.TarInfo(name)
            info.size, info.mode, info.mtime = len(data), 0o644, 0
            tar.addfile(info, io.BytesIO(data))

        add("__installer/payload-manifest.json", manifest(listed))
        for path, data in entries:
            add("__installer/files/" + path, data)
        for path, kind, target in links:
            info = tarfile.TarInfo("__installer/files/" + path)
            info.type, info.linkname, info.mtime = kind, target, 0
            tar.addfile(info)
    return zstd(out.getvalue())


def same(files):
    """Listed exactly as carried."""
    return [(p, len(d), d) for p, d in files], files


def names(n):
    chunk = "x" * 200 + "/"
    count = n // len(chunk) - (1 if n % len(chunk) == 0 else 0)
    out = chunk * count
    return out + "x" * (n - len(out))


def cases():
    base = [("velmor.exe", CLIENT)]
    evil = b"not for outside the installation"
    named = {
        "parent-escape": "../evil.dll",
        "parent-inside": "bin/../../evil.dll",
        "absolute-slash": "/evil.dll",
        "absolute-backslash": "\\evil.dll",
        "unc": "\\\\host\\share\\evil.dll",
        "drive-absolute": "C:/evil.dll",
        "drive-relative": "C:evil.dll",
        "stream": "velmor.exe:evil.dll",
        "device-con": "CON",
        "device-nul-extension": "bin/nul.txt",
        "device-com1": "COM1.dll",
        "device-blank-before-extension": "LPT1 .log",
        "device-superscript": "COM\u00b9.dll",
        "device-console": "CONIN$",
        "trailing-dot": "evil.",
        "trailing-blank": "evil ",
        "long-name": "a" * 256,
        "long-path": "p/" + names(32767),
        "receipt-name": ".velmor-install-receipt.json",
    }
    out = {}
    for case, path in named.items():
        out[case] = same(base + [(path, evil)]) + ((),)
    out["case-twins"] = same(base + [("Data.bin", b"one"), ("data.bin", b"two")]) + ((),)
    out["duplicate"] = same(base + [("data.bin", b"one"), ("data.bin", b"one")]) + ((),)
    out["separator-twins"] = same(base + [("bin/a.dll", b"one"), ("bin\\a.dll", b"two")]) + ((),)
    out["file-and-directory"] = same(base + [("data", b"one"), ("data/x.bin", b"two")]) + ((),)
    carried = base + [("data.bin", b"12345")]
    out["size-lie-short"] = ([("velmor.exe", len(CLIENT), CLIENT), ("data.bin", 10, b"1234567890")], carried, ())
    out["size-lie-long"] = ([("velmor.exe", len(CLIENT), CLIENT), ("data.bin", 2, b"12")], carried, ())
    out["digest-lie"] = ([("velmor.exe", len(CLIENT), CLIENT), ("data.bin", 5, b"54321")], carried, ())
    out["unnamed-entry"] = (same(base)[0], base + [("extra.dll", evil)], ())
    out["missing-entry"] = (same(carried)[0], base, ())
    out["entry-twice"] = (same(carried)[0], carried + [("data.bin", b"12345")], ())
    # Only a tar can carry these.
    out["link-symbolic"] = (same(base)[0] + [("link.dll", 0, b"")], base, [("link.dll", tarfile.SYMTYPE, "C:/Windows/evil.dll")])
    out["link-hard"] = (same(base)[0] + [("link.dll", 0, b"")], base, [("link.dll", tarfile.LNKTYPE, "velmor.exe")])
    return out


LYING_CONTENTS = ("size-lie-short", "size-lie-long", "digest-lie", "unnamed-entry", "missing-entry")


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(out_dir, exist_ok=True)
    for case, (listed, entries, links) in sorted(cases().items()):
        path = os.path.join(out_dir, case)
        if not links:
            with open(path + ".bundle", "wb") as f:
                f.write(bundle(listed, entries))
        if not links and case != "entry-twice":
            with open(path + ".manifest.json", "wb") as f:
                f.write(manifest(listed))
            if case in LYING_CONTENTS:
                for name, data in entries:
                    os.makedirs(os.path.dirname(os.path.join(path + ".files", name)), exist_ok=True)
                    with open(os.path.join(path + ".files", name), "wb") as f:
                        f.write(data)
        with open(path + ".tar.zst", "wb") as f:
            f.write(package(listed, entries, links))
    return 0


if __name__ == "__main__":
    sys.exit(main())
