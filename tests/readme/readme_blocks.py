#!/usr/bin/env python3
"""The README's commands held to the tools they show.

A fenced block after "<!-- help: ARGS -->" is what `installer-pack ARGS`
prints; one after "<!-- run: LABEL -->" is run by the README test (LABEL
names the directory it runs in); a table after "<!-- setup-options -->"
lists every option of Setup.exe.

usage: readme_blocks.py help README INSTALLER-PACK [--update]
       readme_blocks.py mentions README INSTALLER-PACK OPTIONS-SOURCE
       readme_blocks.py run README LABEL
"""
import re
import subprocess
import sys
from dataclasses import dataclass

MARKER = re.compile(r"^<!-- (help|run|setup-options)(?:: (.+?))? -->$")
FENCE = re.compile(r"^( *)```(\w*)$")
# Something a reader would type: the packer, or an installer with options.
COMMAND_LINE = re.compile(r"^\s*(installer-pack\s|start /wait|\S+\.exe\s+--)")
INLINE_CODE = re.compile(r"`([^`\n]+)`")
OPTION = re.compile(r"(?<![\w-])(--?[a-zA-Z][\w-]*)")


@dataclass
class Block:
    kind: str | None  # "help", "run" or None for an unmarked block
    label: str | None
    language: str
    first_line: int  # the fence's, 1-based
    body: list[str]
    indent: str = ""


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def fenced_blocks(lines):
    """Every fenced block, with the marker on the line before it if any; a
    block indented in a list keeps its lines without that indentation."""
    out, i = [], 0
    while i < len(lines):
        fence = FENCE.match(lines[i])
        if not fence:
            i += 1
            continue
        indent = fence.group(1)
        marker = MARKER.match(lines[i - 1].strip()) if i > 0 else None
        end = i + 1
        while end < len(lines) and lines[end] != indent + "```":
            end += 1
        if end == len(lines):
            raise SystemExit(f"README line {i + 1}: the block never ends")
        body = [line.removeprefix(indent) for line in lines[i + 1 : end]]
        kind = marker.group(1) if marker else None
        out.append(Block(kind, marker.group(2) if marker else None, fence.group(2), i + 1, body, indent))
        i = end + 1
    return out


def prose_lines(lines):
    """(line number, text) of the lines outside fenced blocks."""
    inside = False
    for n, line in enumerate(lines, 1):
        if FENCE.match(line):
            inside = not inside
            continue
        if not inside:
            yield n, line


def pack_output(pack, args):
    run = subprocess.run([pack, *args], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"installer-pack {' '.join(args)} exited with {run.returncode}: {run.stderr}")
    return run.stdout


def commands_of(pack):
    """The command names the usage lists, in its order."""
    usage = pack_output(pack, ["--help"])
    listed = usage.split("commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in listed.splitlines() if line.strip()]


def expected_help(pack):
    wanted = {"--help": pack_output(pack, ["--help"])}
    for name in commands_of(pack):
        wanted[f"{name} --help"] = pack_output(pack, [name, "--help"])
    return wanted


def check_help(readme, pack, update):
    """Each help block is what the tool prints; every command has one."""
    lines = read_lines(readme)
    wanted = expected_help(pack)
    faults, shown, replacements = [], set(), []
    for block in fenced_blocks(lines):
        if block.kind != "help":
            continue
        args = block.label.removeprefix("installer-pack ")
        shown.add(args)
        if args not in wanted:
            faults.append(f"line {block.first_line}: installer-pack {args} is no help the tool has")
            continue
        text = "\n".join(block.body) + "\n"
        if text != wanted[args]:
            faults.append(f"line {block.first_line}: the block differs from `installer-pack {args}`")
            body = wanted[args].rstrip("\n").split("\n")
            replacements.append((block, [block.indent + line if line else line for line in body]))
    for args in wanted:
        if args not in shown:
            faults.append(f"no block shows `installer-pack {args}`")
    if update:
        if any(f.startswith("no block") or "no help" in f for f in faults):
            print("\n".join(faults), file=sys.stderr)
            raise SystemExit("add or remove those blocks by hand; the others were rewritten")
        for block, body in reversed(replacements):
            lines[block.first_line : block.first_line + len(block.body)] = body
        with open(readme, "w", encoding="utf-8") as f:
            f.write("\n".join(lines))
        return []
    return faults


def help_options(help_text):
    return set(OPTION.findall(help_text))


def check_inline_pack(text, line, commands, helps):
    """An inline `installer-pack COMMAND ...` names a command and its options."""
    words = text.split()
    if len(words) < 2 or words[1] in ("--help", "--version", "COMMAND"):
        return []
    name = words[1]
    if name not in commands:
        return [f"line {line}: `{text}` names no command of installer-pack"]
    known = help_options(helps[f"{name} --help"]) | {"--help", "-h"}
    rest = " ".join(words[2:])
    unknown = [o for o in OPTION.findall(rest) if o.split("=")[0] not in known]
    return [f"line {line}: `{text}`: {name} takes no {o}" for o in unknown]


def setup_options_from_source(source):
    """The option words Setup.exe's parser compares arguments with."""
    with open(source, encoding="utf-8") as f:
        return set(re.findall(r'"(--[a-z][a-z-]*)"', f.read()))


def setup_options_table(lines):
    for n, line in enumerate(lines):
        if line.strip() == "<!-- setup-options -->":
            rows = []
            for row in lines[n + 1 :]:
                if not row.startswith("|"):
                    break
                rows.append(row)
            return {m for row in rows[2:] for m in re.findall(r"`(--[a-z][a-z-]*)", row.split("|")[1])}
    raise SystemExit("the README has no <!-- setup-options --> table")


def check_mentions(readme, pack, options_source):
    """No command block escapes the test; inline mentions match the tools."""
    lines = read_lines(readme)
    faults = []
    for block in fenced_blocks(lines):
        if block.kind is None and any(COMMAND_LINE.match(line) for line in block.body):
            faults.append(f"line {block.first_line}: a block of commands that no test runs (mark it run: or help:)")
    commands = commands_of(pack)
    helps = expected_help(pack)
    for n, line in prose_lines(lines):
        for code in INLINE_CODE.findall(line):
            if code.startswith("installer-pack "):
                faults += check_inline_pack(code, n, commands, helps)
    table = setup_options_table(lines)
    source = setup_options_from_source(options_source)
    for missing in sorted(source - table):
        faults.append(f"Setup.exe takes {missing}, which the options table leaves out")
    for stale in sorted(table - source):
        faults.append(f"the options table lists {stale}, which Setup.exe does not take")
    for block in fenced_blocks(lines):
        if block.kind == "run" and block.language == "bat":
            for line in block.body:
                if re.search(r"\.exe\s", line):
                    for o in OPTION.findall(line.split(".exe", 1)[1]):
                        if o.startswith("--") and o not in source:
                            faults.append(f"line {block.first_line}: Setup.exe takes no {o}")
    return faults


def run_script(readme, label):
    blocks = [b for b in fenced_blocks(read_lines(readme)) if b.kind == "run" and b.label == label]
    if not blocks:
        raise SystemExit(f"the README has no block marked run: {label}")
    return "\n".join("\n".join(b.body) for b in blocks) + "\n"


def main(argv):
    if len(argv) >= 4 and argv[1] == "help":
        faults = check_help(argv[2], argv[3], "--update" in argv[4:])
    elif len(argv) == 5 and argv[1] == "mentions":
        faults = check_mentions(argv[2], argv[3], argv[4])
    elif len(argv) == 4 and argv[1] == "run":
        sys.stdout.write(run_script(argv[2], argv[3]))
        return 0
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for fault in faults:
        print(f"README: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
