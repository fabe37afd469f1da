#!/usr/bin/env python3
"""scripts/bench delta: installer-pack delta on pairs of consecutive releases
of real Windows programs, beside bsdiff, xdelta3 and zstd's --patch-from on
the files that changed.

Per pair it prints the full update package's size, the delta's size and the
time and peak memory to make it, and for each tool the sum over the new
release's changed files of its patch against the file at the same path (or
the file's whole size compressed by zstd -19 --long=27 where that is smaller,
and always for a file with no file at its path before). Files whose bytes the
old release holds at any path count nothing for anyone.

Then, under Wine in the test network (delta_update_wine.py), the update of
a fresh installation of each old release through the delta beside the same
through the full package: medians of BENCH_ROUNDS rounds (default 3) of the
time and peak memory, and where the time goes. It builds the windows preset
for the updater, the test deployment's stub.

The releases are npm packages of Windows binaries, fetched once with
`npm pack` into WORK/delta/npm (under build/, never committed), each with
the same small velmor.exe added as the entry the packer asks for.

usage: delta_bench.py WORK INSTALLER-PACK [PAIR...]   (PAIR: a name below)
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tarfile
import time

PAIRS = {
    # name: (npm package, old version, new version)
    "esbuild": ("@esbuild/win32-x64", "0.28.1", "0.28.2"),
    "rollup": ("@rollup/rollup-win32-x64-msvc", "4.70.2", "4.71.0"),
    # A release whose binary hardly changed: what every delta carries
    # beside its patches shows.
    "rollup-5": ("@rollup/rollup-win32-x64-msvc", "5.0.4", "5.2.1"),
    "biome": ("@biomejs/cli-win32-x64", "2.6.11", "2.6.12"),
}
DEFAULT_PAIRS = ["esbuild", "rollup", "rollup-5", "biome"]


def run(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, **kw)


def measured(args):
    """Wall time, peak resident memory (MiB) and standard output of one command."""
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # wait4 gives this child's own peak, where the children's total would
    # give the largest of every command so far.
    out, err = proc.stdout.read(), proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    elapsed = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit(f"bench delta: {' '.join(args)} failed:\n{err.decode(errors='replace')}")
    return elapsed, usage.ru_maxrss / 1024, out.decode()


def release(work, package, version):
    """The unpacked release: the npm package's files as a payload directory."""
    cache = os.path.join(work, "npm")
    os.makedirs(cache, exist_ok=True)
    name = package.lstrip("@").replace("/", "-") + "-" + version
    tgz = os.path.join(cache, name + ".tgz")
    if not os.path.exists(tgz):
        if shutil.which("npm") is None:
            sys.exit("bench delta: npm is missing (Debian's npm package) to fetch " + package)
        run(["npm", "pack", f"{package}@{version}", "--pack-destination", cache, "--silent"])
        if not os.path.exists(tgz):
            sys.exit(f"bench delta: npm pack wrote no {tgz}")
    root = os.path.join(work, "releases", name)
    if not os.path.exists(os.path.join(root, ".complete")):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        with tarfile.open(tgz) as t:
            t.extractall(os.path.join(root, "unpacked"), filter="data")
        os.rename(os.path.join(root, "unpacked", "package"), os.path.join(root, "payload"))
        # The client's entry the packer asks for: the same small file in
        # every release, so it changes nothing of what is measured.
        with open(os.path.join(root, "payload", "velmor.exe"), "wb") as f:
            f.write(b"MZ" + bytes(4094))
        open(os.path.join(root, ".complete"), "w").close()
    return os.path.join(root, "payload")


def files_of(root):
    out = {}
    for base, _, names in os.walk(root):
        for n in names:
            path = os.path.join(base, n)
            out[os.path.relpath(path, root)] = path
    return out


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def tool_sums(old_root, new_root, scratch):
    """Each tool's bytes over the changed files, and the files that count."""
    old, new = files_of(old_root), files_of(new_root)
    old_digests = {digest(p) for p in old.values()}
    tools = {
        "bsdiff": lambda a, b, out: ["bsdiff", a, b, out],
        "xdelta3": lambda a, b, out: ["xdelta3", "-9", "-e", "-f", "-s", a, b, out],
        "zstd": lambda a, b, out: ["zstd", "-q", "-f", "-19", "--long=27", f"--patch-from={a}", b, "-o", out],
    }
    sums = dict.fromkeys(tools, 0)
    seconds = dict.fromkeys(tools, 0.0)
    changed = []
    for rel, path in sorted(new.items()):
        if digest(path) in old_digests:
            continue
        whole_file = os.path.join(scratch, "whole.zst")
        run(["zstd", "-q", "-f", "-19", "--long=27", path, "-o", whole_file])
        whole = os.path.getsize(whole_file)
        changed.append(rel)
        for name, command in tools.items():
            size = whole
            if rel in old:
                out = os.path.join(scratch, name + ".patch")
                elapsed, _, _ = measured(command(old[rel], path, out))
                seconds[name] += elapsed
                size = min(size, os.path.getsize(out))
            sums[name] += size
    return sums, seconds, changed


def update_timing_under_wine(work, pack, rows):
    """The update through each pair's delta beside the update through its
    full package, under Wine in the test network (delta_update_wine.py)."""
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
    windows = os.path.join(root, "build", "windows")
    # scripts/bench builds the native preset alone; the updater is Windows'.
    subprocess.run([os.path.join(root, "scripts", "build"), "windows"], check=True, stdout=subprocess.DEVNULL)
    job = {
        "pack": pack,
        "stub": os.path.join(windows, "bin", "test-deployment", "Setup.exe"),
        "client": os.path.join(windows, "bin", "velmor-client-fixture.exe"),
        "rounds": int(os.environ.get("BENCH_ROUNDS", "3")),
        "work": os.path.join(work, "wine"),
        "pairs": [r["wine"] for r in rows],
    }
    os.makedirs(job["work"], exist_ok=True)
    job_file, result_file = os.path.join(job["work"], "job.json"), os.path.join(job["work"], "result.json")
    json.dump(job, open(job_file, "w"))
    if os.path.exists(result_file):
        os.remove(result_file)
    env = dict(os.environ, VELMOR_TEST_PKI=os.path.join(windows, "deploy", "test", "pki"))
    for name in ("VELMOR_WINE_READY", "VELMOR_WINE_PREFIX", "VELMOR_TEST_NET_INSIDE"):
        env.pop(name, None)
    subprocess.run([os.path.join(root, "tests", "fixtures", "net", "in_test_network.sh"),
                    os.path.join(root, "scripts", "with-wine"), "python3",
                    os.path.join(root, "bench", "delta_update_wine.py"), job_file, result_file], env=env)
    if not os.path.exists(result_file):
        sys.exit("bench delta: the update timing under Wine failed (its reason above)")
    return json.load(open(result_file))


def bench_pair(work, pack, name):
    package, old_version, new_version = PAIRS[name]
    old_root = release(work, package, old_version)
    new_root = release(work, package, new_version)
    out = os.path.join(work, "pairs", name)
    os.makedirs(out, exist_ok=True)
    packages = {}
    for version, root in ((old_version, old_root), (new_version, new_root)):
        packages[version] = os.path.join(out, f"{name}-{version}.tar.zst")
        if not os.path.exists(packages[version]):
            run([pack, "update-package", "--payload", root, "--version", version, "-o", packages[version]])
    delta = os.path.join(out, f"{name}-{old_version}-to-{new_version}.delta")
    seconds, peak, report = measured(
        [pack, "delta", "--from", packages[old_version], "--to", packages[new_version], "-o", delta])
    sums, tool_seconds, changed = tool_sums(old_root, new_root, out)
    best = min(sums, key=sums.get)
    return {
        "name": f"{name} {old_version} → {new_version}",
        "files": len(files_of(new_root)),
        "changed": changed,
        "new_size": sum(os.path.getsize(p) for p in files_of(new_root).values()),
        "package": os.path.getsize(packages[new_version]),
        "delta": os.path.getsize(delta),
        "seconds": seconds,
        "peak": peak,
        "sums": sums,
        "tool_seconds": tool_seconds,
        "best": best,
        "report": report,
        "wine": {"name": name, "old_payload": old_root, "old_version": old_version, "new_payload": new_root,
                 "new_version": new_version},
    }


def applying_bound(row):
    """MiB the goal allows the updater while it applies the delta: 64 MiB,
    and for the file that needs most, its decoding window (a zstd patch
    decodes the new file in a window after its base; a suffix diff decodes
    three streams of at most 8 MiB windows) and the base file it reads."""
    old, new = files_of(row["wine"]["old_payload"]), files_of(row["wine"]["new_payload"])
    most = 0
    for line in row["report"].splitlines():
        name, _, how = line.strip().partition(": ")
        if " against " not in how or name not in new:
            continue
        base = how.split(" against ", 1)[1].rsplit(", ", 1)[0]
        base_size = os.path.getsize(old[base]) if base in old else 0
        new_size = os.path.getsize(new[name])
        if how.startswith("suffix diff"):
            window = 3 * (1 << 23)
        else:
            window = 1 << max(10, (base_size + new_size - 1).bit_length())
        most = max(most, window + base_size)
    return 64 + most / 1048576


# Each phase ends when its log line shows.
PHASES = [
    ("start, first log line", "in-place update started"),
    ("policy request and check", "update policy signature verified"),
    ("download and its check", "installer download verified"),
    ("until the install starts", "install started"),
    ("install (delta applied or package installed)", "install completed"),
]


def phases(run):
    """Seconds of each phase of one run, and from its last line to the exit."""
    out, last = [], 0.0
    for _, text in PHASES:
        at = next((t for t, line in run["lines"] if text in line), last)
        out.append(at - last)
        last = at
    out.append(run["seconds"] - last)
    return out


def print_update_timing(rows, timing):
    rounds = os.environ.get("BENCH_ROUNDS", "3")
    print(f"update under Wine, through the delta beside the full package (medians of {rounds} rounds; "
          "from the updater's start until it exits; peak: largest VmHWM of the updater's process):")
    print("| pair | full update package | delta | through the full package (s, peak) | through the delta (s, peak) | "
          "delta / full time (goal <= 0.5) | memory goal (64 MiB + window + base file) |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        t = timing["pairs"][r["wine"]["name"]]
        full, delta = t["full"], t["delta"]
        bound = applying_bound(r)
        print(f"| {r['name']} | {mib(t['sizes']['package'])} | {kib(t['sizes']['delta'])} | {full['seconds']:.2f} s, {full['peak']:.0f} MiB | "
              f"{delta['seconds']:.2f} s, {delta['peak']:.0f} MiB | {delta['seconds'] / full['seconds']:.2f} | "
              f"{bound:.0f} MiB: {'met' if delta['peak'] <= bound else 'not met'} |")
    idle = timing["idle"]
    print(f"A Windows process that exits at once (the client fixture) under the same Wine: "
          f"{idle['seconds']:.2f} s, {idle['peak']:.0f} MiB.")
    print()
    print("Where the updater's time goes (its median run, from the moments its log lines showed):")
    print("| pair | update | " + " | ".join(label for label, _ in PHASES) + " | until it exits |")
    print("|---|---|" + "---|" * (len(PHASES) + 1))
    for r in rows:
        for kind in ("full", "delta"):
            t = timing["pairs"][r["wine"]["name"]][kind]
            print(f"| {r['name']} | {kind} | " + " | ".join(f"{d:.2f} s" for d in phases(t)) + " |")


def mib(n):
    return f"{n / 1048576:.2f} MiB"


def kib(n):
    return f"{n / 1024:.1f} KiB"


def main():
    work, pack = os.path.join(sys.argv[1], "delta"), os.path.abspath(sys.argv[2])
    names = sys.argv[3:] or DEFAULT_PAIRS
    for n in names:
        if n not in PAIRS:
            sys.exit(f"bench delta: no pair {n} (pairs: {', '.join(PAIRS)})")
    rows = []
    for n in names:
        print(f"bench delta: {n} ...", file=sys.stderr, flush=True)
        rows.append(bench_pair(work, pack, n))
    print("| pair | new release | full update package | delta | make (s, peak) | bsdiff | xdelta3 -9 | "
          "zstd -19 --long=27 --patch-from | delta / best |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        s = r["sums"]
        print(f"| {r['name']} | {r['files']} files, {mib(r['new_size'])} | {mib(r['package'])} | "
              f"{kib(r['delta'])} | {r['seconds']:.1f} s, {r['peak']:.0f} MiB | {kib(s['bsdiff'])} | "
              f"{kib(s['xdelta3'])} | {kib(s['zstd'])} | {r['delta'] / s[r['best']]:.2f} of {r['best']} |")
    print()
    for r in rows:
        t = r["tool_seconds"]
        print(f"{r['name']}: changed {', '.join(r['changed'])}; tools' time bsdiff {t['bsdiff']:.1f} s, "
              f"xdelta3 {t['xdelta3']:.1f} s, zstd {t['zstd']:.1f} s")
        for line in r["report"].splitlines()[1:]:
            print("  " + line)
    print()
    print_update_timing(rows, update_timing_under_wine(work, pack, rows))


if __name__ == "__main__":
    main()
