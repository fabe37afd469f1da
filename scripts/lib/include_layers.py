#!/usr/bin/env python3
"""Checks that each component's code includes only the components below it.

The layers are the ones README's "How the code is laid out" draws. Tests
are not checked: they may build their fixtures with the packer's writers. Prints every include that runs up or sideways,
and exits 1 when there is one.
"""
import re
import subprocess
import sys

# component include prefix -> (source folder, prefixes it may include)
LAYERS = {
    "installer-base": ("installer-base", set()),
    "installer-bundle": ("installer-bundle", {"installer-base"}),
    "installer-presentation": ("installer-presentation", {"installer-base", "installer-bundle"}),
    "installer-platform": ("installer-platform", {"installer-base", "installer-bundle", "installer-presentation"}),
    "installer-delta": ("installer-delta", {"installer-base", "installer-bundle"}),
    "velmor-doh": ("velmor-doh", {"installer-base"}),
    "installer-download": ("installer-download", {"installer-base", "installer-bundle", "velmor-doh"}),
    "velmor-deployment": ("deploy", {"installer-base", "velmor-doh", "installer-download"}),
    "installer-renderer": ("installer-renderer", {"installer-base"}),
    "installer-windows-ui": ("installer-windows-ui", {"installer-base", "installer-renderer"}),
    "installer-pack": (
        "tools/installer-pack",
        {"installer-base", "installer-bundle", "installer-presentation", "installer-delta", "installer-download"},
    ),
}
LAYERS["installer-app"] = ("installer-app", set(LAYERS) - {"installer-pack"})

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9-]+)/')


def main() -> int:
    files = subprocess.run(
        ["git", "ls-files", "*.cpp", "*.hpp"], check=True, capture_output=True, text=True
    ).stdout.split()
    problems = []
    for name, (folder, allowed) in LAYERS.items():
        for path in (f for f in files if f.startswith(folder + "/") and "/tests/" not in f):
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1)
                    if target in LAYERS and target != name and target not in allowed:
                        problems.append(f"{path}:{number}: {name} includes {target}, which is not below it")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
