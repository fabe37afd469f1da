#!/usr/bin/env python3
"""payload_mutation.py make DIR SEED FILES KIB | mutate DIR SEED

make: adds FILES files of about KIB KiB in all (sizes skewed as in a real
client: many small, a few large) below the payload directory DIR, some deep,
some with Chinese names, one empty.
mutate: changes DIR as a new version would: files added, removed, resized,
rewritten, renamed across directories, emptied. velmor.exe and the shortcut
icons are left alone. Names never differ only in letter case from another.
Both print one line per change, so a failing run can be followed.
"""
import os
import random
import sys

KEEP = ("velmor.exe", "app.ico")
WORDS = ["bin", "data", "res", "locale", "plugins", "skins", "更新", "资源", "模块", "zh-CN", "x64", "cache"]
STEMS = ["core", "net", "ui", "配置", "图标", "字体", "media", "render", "log", "数据"]
EXTS = [".dll", ".dat", ".pak", ".json", ".png", ".bin", ""]


def relative_files(root):
    out = []
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.relpath(os.path.join(directory, name), root)
            if os.path.basename(path) not in KEEP:
                out.append(path)
    return sorted(out)


def keys(root):
    seen = set()
    for directory, dirs, names in os.walk(root):
        for name in dirs + names:
            seen.add(os.path.relpath(os.path.join(directory, name), root).lower())
    return seen


def new_path(rng, root):
    # Directories come from WORDS and files from STEMS, so a file never takes
    # a directory's name; only letter case could make two names one.
    taken = keys(root)
    while True:
        parts = [rng.choice(WORDS) for _ in range(rng.choice([0, 1, 1, 2, 2, 3, 6]))]
        name = "%s%d%s" % (rng.choice(STEMS), rng.randrange(10000), rng.choice(EXTS))
        path = os.path.join(*parts, name)
        if path.lower() not in taken:
            return path


def size(rng, mean_kib):
    if rng.random() < 0.05:
        return 0
    return min(int(rng.lognormvariate(0, 1.6) * mean_kib * 1024 / 3.6), 8 << 20)


def write(path, n, rng):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(rng.randbytes(n))


def make(root, rng, files, kib):
    mean = max(kib // max(files, 1), 1)
    for i in range(files):
        path = new_path(rng, root)
        n = 0 if i == 0 else size(rng, mean)
        write(os.path.join(root, path), n, rng)
        print("added %s (%d bytes)" % (path, n))


def prune_empty_dirs(root):
    for directory, dirs, names in os.walk(root, topdown=False):
        if directory != root and not os.listdir(directory):
            os.rmdir(directory)


def mutate(root, rng):
    files = relative_files(root)
    mean = max(sum(os.path.getsize(os.path.join(root, f)) for f in files) // max(len(files), 1) // 1024, 1)
    for _ in range(rng.randint(3, 12)):
        files = relative_files(root)
        kind = rng.choice(["add", "add", "remove", "resize", "rewrite", "rename", "empty"])
        if kind != "add" and not files:
            kind = "add"
        if kind == "add":
            path = new_path(rng, root)
            n = size(rng, mean)
            write(os.path.join(root, path), n, rng)
            print("added %s (%d bytes)" % (path, n))
            continue
        victim = rng.choice(files)
        full = os.path.join(root, victim)
        if kind == "remove":
            os.remove(full)
            print("removed " + victim)
        elif kind == "resize":
            n = size(rng, mean)
            with open(full, "r+b") as f:
                f.truncate(n)
            print("resized %s to %d bytes" % (victim, n))
        elif kind == "rewrite":
            n = os.path.getsize(full)
            write(full, n, rng)
            print("rewrote " + victim)
        elif kind == "empty":
            open(full, "wb").close()
            print("emptied " + victim)
        else:
            path = new_path(rng, root)
            os.makedirs(os.path.dirname(os.path.join(root, path)) or root, exist_ok=True)
            os.rename(full, os.path.join(root, path))
            print("renamed %s to %s" % (victim, path))
        prune_empty_dirs(root)


def main():
    args = sys.argv[1:]
    if len(args) == 5 and args[0] == "make":
        make(args[1], random.Random(args[2]), int(args[3]), int(args[4]))
        return 0
    if len(args) == 3 and args[0] == "mutate":
        mutate(args[1], random.Random(args[2]))
        return 0
    print(__doc__.strip().splitlines()[0], file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
