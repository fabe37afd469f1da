#!/usr/bin/env python3
"""What Setup.exe is made of: the bytes each library and each embedded file
put into the image, from the linker's map, beside the file's size and the
goal.

    python3 bench/size_table.py Setup.map Setup.exe
"""
import collections
import os
import re
import sys

GOAL = 8 * 1024 * 1024
# " .text  0xADDRESS  0xSIZE  archive(member)", or the section name alone on
# one line and the rest on the next when the name is long.
WHOLE = re.compile(r"^ (\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\.\S+)\s*$")
REST = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def contributions(map_path):
    """(owner, section kind) -> bytes placed in the image."""
    out = collections.Counter()
    pending = None
    with open(map_path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = WHOLE.match(line)
            if m:
                section, address, size, origin = m.groups()
            else:
                named = NAME_ONLY.match(line)
                rest = REST.match(line) if pending else None
                if named:
                    pending = named.group(1)
                    continue
                if not rest:
                    pending = None
                    continue
                section, (address, size, origin) = pending, rest.groups()
                pending = None
            # Discarded sections sit at address 0; debug sections are stripped.
            if int(address, 16) == 0 or section.startswith(".debug"):
                continue
            out[(owner(origin), kind(section))] += int(size, 16)
    return split_embedded(out)


def owner(origin):
    """"library: member" for an archive's member, the file name otherwise."""
    origin = origin.strip()
    archive = re.match(r"(.*)\((.*)\)$", origin)
    if archive:
        return os.path.basename(archive.group(1)) + ": " + archive.group(2)
    return os.path.basename(origin)


def split_embedded(table):
    """Members that hold data and no code (embedded files: artwork, roots)
    keep their own row; every other member counts for its library."""
    members = collections.defaultdict(collections.Counter)
    for (who, what), size in table.items():
        members[who][what] += size
    out = collections.Counter()
    for who, sizes in members.items():
        library, _, member = who.partition(": ")
        embedded = member and sizes["data"] >= 65536 and sizes["code"] * 50 < sizes["data"]
        name = "%s (embedded %s)" % (library, re.sub(r"\.cpp\.obj$", "", member)) if embedded else library
        for what, size in sizes.items():
            out[(name, what)] += size
    return out


def kind(section):
    if section.startswith(".text"):
        return "code"
    if section.startswith((".pdata", ".xdata")):
        return "unwind"
    return "data"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    table = contributions(sys.argv[1])
    owners = collections.Counter()
    for (who, _), size in table.items():
        owners[who] += size
    print("%-52s %10s %10s %10s %10s" % ("part of Setup.exe", "code", "data", "unwind", "total"))
    for who, total in owners.most_common():
        if total < 4096:
            continue
        print("%-52s %10d %10d %10d %10d" % (who[:52], table[(who, "code")], table[(who, "data")],
                                             table[(who, "unwind")], total))
    small = sum(t for t in owners.values() if t < 4096)
    print("%-52s %32s %10d" % ("(parts under 4 KiB)", "", small))
    size = os.path.getsize(sys.argv[2])
    print("\nSetup.exe: %d bytes (%.2f MiB); goal %d bytes (8 MiB): %s"
          % (size, size / 1048576, GOAL, "met" if size <= GOAL else "%d bytes over" % (size - GOAL)))


if __name__ == "__main__":
    main()
