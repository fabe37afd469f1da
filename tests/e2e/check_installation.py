#!/usr/bin/env python3
"""check_installation.py TARGET PAYLOAD [RECEIPT-NAME] [--uninstaller STUB]

Whether the installation directory TARGET equals the payload directory
PAYLOAD it was installed from: every payload file with the same bytes, a
receipt that names exactly the payload (paths, sizes, SHA-256) and the files
generated beside it, the state files present and readable, and no file that
neither the payload nor the receipt names. Prints what differs and exits 1.
With --uninstaller, a payload without Uninstall.exe is expected to have got
STUB there, as the packer puts the payload-less Setup.exe it packs.
"""
import hashlib
import json
import os
import sys


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def files_below(root):
    out = {}
    for directory, _, names in os.walk(root):
        for name in names:
            full = os.path.join(directory, name)
            out[os.path.relpath(full, root).replace(os.sep, "/")] = full
    return out


def main():
    args = sys.argv[1:]
    stub = None
    if "--uninstaller" in args:
        at = args.index("--uninstaller")
        if at + 1 >= len(args):
            print(__doc__.strip().splitlines()[0], file=sys.stderr)
            return 2
        stub = args[at + 1]
        del args[at:at + 2]
    if len(args) not in (2, 3):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    target, payload = args[0], args[1]
    receipt_name = args[2] if len(args) == 3 else ".velmor-install-receipt.json"
    problems = []
    expected = {path: (os.path.getsize(full), digest(full)) for path, full in files_below(payload).items()}
    if stub is not None and not any(path.lower() == "uninstall.exe" for path in expected):
        expected["Uninstall.exe"] = (os.path.getsize(stub), digest(stub))
    installed = files_below(target)

    for path, (size, sha) in sorted(expected.items()):
        full = installed.get(path)
        if full is None:
            problems.append("missing: " + path)
        elif os.path.islink(full) or os.path.getsize(full) != size or digest(full) != sha:
            problems.append("differs: " + path)

    generated = set()
    try:
        with open(os.path.join(target, receipt_name), encoding="utf-8") as f:
            receipt = json.load(f)
        listed = {e["path"]: (e["size"], e["sha256"].lower()) for e in receipt["manifest"]["files"]}
        if listed != expected:
            problems.append("the receipt's manifest is not the payload's")
        generated = set(receipt["generatedFiles"])
    except (OSError, ValueError, KeyError, TypeError) as e:
        problems.append("receipt unreadable: %s" % e)

    for name in ("state.channel.dat", "state.install.json"):
        if name not in installed:
            problems.append("state file missing: " + name)
    try:
        with open(os.path.join(target, "state.install.json"), encoding="utf-8") as f:
            json.load(f)
    except (OSError, ValueError) as e:
        problems.append("state.install.json unreadable: %s" % e)

    for path in sorted(installed):
        if path not in expected and path not in generated:
            problems.append("extra file: " + path)

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
