#!/usr/bin/env python3
"""The update through a delta beside the update through the full package,
under Wine, for delta_bench.py: run inside the test network
(tests/fixtures/net/in_test_network.sh) and scripts/with-wine, as the delta
end-to-end test is.

Per pair and round: the old release installed fresh by its full installer
(the test deployment's stub, signed with its key), then the same stub placed
in the installation as its updater, timed from its start until it exits,
under a policy that offers the delta; then again from a fresh install under
a policy without it. Peak memory is the largest VmHWM that /proc shows of a
process whose command line names the updater, polled every 5 ms (the high
water mark keeps what a poll misses, but the growth of the last 5 ms). Every
run must request only the artifact its policy means and end at exactly the
new release, or the bench stops: a timing of a fallback is no timing.

usage: delta_update_wine.py JOB.json RESULT.json
JOB.json: {"pack", "stub", "rounds", "work",
           "client", "pairs": [{"name", "old_payload", "old_version",
                                "new_payload", "new_version"}]}
"""
import json
import os
import shutil
import subprocess
import sys
import time

TARGET = "C:\\velmor-delta-bench"
UNINSTALL_KEY = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor"
POLL_SECONDS = 0.005
# Far beyond any run here: a run that takes this long hangs.
HANG_SECONDS = 300
CLIENT_STARTED = "(the client started: its trace file written)"


def fail(message):
    sys.exit("bench delta (Wine): " + message)


def quiet(args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def unix_path(windows_path):
    out = subprocess.run(["winepath", "-u", windows_path], check=True, capture_output=True, text=True)
    return out.stdout.strip()


def installer_log():
    temp = subprocess.run(["wine", "cmd", "/c", "echo", "%TEMP%"], check=True, capture_output=True,
                          text=True).stdout.strip()
    return os.path.join(unix_path(temp), "velmor-installer", "installer.log")


def updater_peaks(peaks, marker):
    """Updates peaks (pid: KiB) with the VmHWM of each process whose command
    line holds marker."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker not in f.read():
                    continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        peaks[pid] = max(peaks.get(pid, 0), int(line.split()[1]))
        except OSError:
            continue


class LogFollower:
    """The installer log's lines with the moment each first showed (it writes
    each line through as it logs it), without their own second-resolution
    stamp: where the updater's time goes."""

    def __init__(self, path, start):
        self.path, self.start, self.offset, self.partial, self.lines = path, start, 0, b"", []

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                chunk = f.read()
        except FileNotFoundError:
            return
        self.offset += len(chunk)
        *done, self.partial = (self.partial + chunk).split(b"\n")
        at = time.monotonic() - self.start
        for line in done:
            text = line.decode(errors="replace").split(" ", 2)[-1]
            self.lines.append((round(at, 3), text))


def timed_updater(command, log, marker=b"VelmorUpdate.exe", trace=None):
    """Seconds from the updater's start until it exits, its peak memory (MiB),
    exit code and its log lines with their moments, the client's start (its
    trace file's first line) among them."""
    peaks = {}
    start = time.monotonic()
    follower = LogFollower(log, start)
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while proc.poll() is None:
        if time.monotonic() - start > HANG_SECONDS:
            proc.kill()
            proc.wait()
            follower.poll()
            log = "\n".join(text for _, text in follower.lines)
            fail(f"{command[-1]} had not ended after {HANG_SECONDS} s (its log:\n{log})")
        updater_peaks(peaks, marker)
        follower.poll()
        if trace and os.path.exists(trace) and os.path.getsize(trace):
            follower.lines.append((round(time.monotonic() - start, 3), CLIENT_STARTED))
            trace = None
        time.sleep(POLL_SECONDS)
    elapsed = time.monotonic() - start
    follower.poll()
    return elapsed, max(peaks.values(), default=0) / 1024, proc.returncode, follower.lines


class Scenario:
    """One pair's installers, policies and installation under Wine."""

    def __init__(self, job, pair, net):
        self.job, self.pair, self.net = job, pair, net
        self.work = os.path.join(job["work"], pair["name"])
        os.makedirs(self.work, exist_ok=True)
        old_payload, new_payload = self.payload("old"), self.payload("new")
        self.new_payload = new_payload
        self.installer = os.path.join(self.work, f"Setup-{pair['old_version']}-signed.exe")
        package = os.path.join(self.work, f"{pair['name']}-{pair['new_version']}.tar.zst")
        delta = os.path.join(self.work, f"{pair['name']}-{pair['old_version']}-to-{pair['new_version']}.delta")
        # A stub built since the last run is the one measured.
        if self.stale(self.installer, job["stub"], old_payload + ".complete"):
            key = os.path.join(os.environ["VELMOR_TEST_PKI"], "publisher.key")
            self.make(self.installer, ["bundle", "--stub", job["stub"], "--payload", old_payload, "--version",
                                       pair["old_version"], "--signing-key", key])
        if self.stale(package, new_payload + ".complete"):
            self.make(package, ["update-package", "--payload", new_payload, "--version", pair["new_version"]])
        if self.stale(delta, self.installer, package):
            self.make(delta, ["delta", "--from", self.installer, "--to", package])
        self.package_name, self.delta_name = os.path.basename(package), os.path.basename(delta)
        self.sizes = {"package": os.path.getsize(package), "delta": os.path.getsize(delta)}
        for path in (package, delta):
            shutil.copyfile(path, os.path.join(net, "files", os.path.basename(path)))
        self.policies = {"delta": self.policy(offer_delta=True), "full": self.policy(offer_delta=False)}
        self.target = unix_path(TARGET)

    def payload(self, which):
        """The release's files with the client fixture as its entry, which
        the updater starts when it is done, as it would start the client."""
        release = self.pair[which + "_payload"]
        out = os.path.join(self.work, which + "-payload")
        if self.stale(out + ".complete", self.job["client"]):
            shutil.rmtree(out, ignore_errors=True)
            shutil.copytree(release, out)
            shutil.copyfile(self.job["client"], os.path.join(out, "velmor.exe"))
            open(out + ".complete", "w").close()
        return out

    @staticmethod
    def stale(path, *inputs):
        return not os.path.exists(path) or any(
            os.path.getmtime(i) > os.path.getmtime(path) for i in inputs)

    def make(self, out, args):
        quiet([self.job["pack"], *args, "-o", out + ".tmp"])
        os.replace(out + ".tmp", out)

    def policy(self, offer_delta):
        out = os.path.join(self.work, "policy-" + ("delta" if offer_delta else "full") + ".json")
        args = [self.job["pack"], "policy", os.path.join(self.net, "files", self.package_name), "--version",
                self.pair["new_version"], "--url", "https://cdn.velmor.test/" + self.package_name, "--signing-key",
                os.path.join(self.net, "publisher.key"), "--expires", "30d", "-o", out]
        if offer_delta:
            args += ["--delta", os.path.join(self.net, "files", self.delta_name), "--delta-url",
                     "https://cdn.velmor.test/" + self.delta_name]
        quiet(args)
        return open(out).read()

    def install_old(self):
        """The old release on a machine that never had the product."""
        shutil.rmtree(self.target, ignore_errors=True)
        quiet(["wine", "reg", "delete", UNINSTALL_KEY, "/f"], check=False)
        subprocess.run(["sync"], check=True)
        if quiet(["wine", self.installer, "--silent", "--no-launch", "--install-dir", TARGET], check=False).returncode:
            fail(f"{self.pair['name']}: the installation of {self.pair['old_version']} failed")
        shutil.copyfile(self.job["stub"], os.path.join(self.target, "VelmorUpdate.exe"))
        subprocess.run(["sync"], check=True)

    def update(self, kind, log):
        """One timed update through the delta or the full package."""
        with open(os.path.join(self.net, "policy.json"), "w") as f:
            json.dump({"status": 200, "body": self.policies[kind]}, f)
        for stale in (log, os.path.join(self.net, "requests.log"), self.job["trace"]):
            if os.path.exists(stale):
                os.remove(stale)
        seconds, peak, code, lines = timed_updater(["wine", TARGET + "\\VelmorUpdate.exe"], log,
                                                   trace=self.job["trace"])
        # The client it started, untimed: it may show a moment after the exit.
        for _ in range(100):
            if os.path.exists(self.job["trace"]) and os.path.getsize(self.job["trace"]):
                break
            time.sleep(0.1)
        quiet(["wine", "taskkill", "/f", "/im", "velmor.exe"], check=False)
        log_text = "\n".join(text for _, text in lines if text != CLIENT_STARTED)
        if code != 0:
            fail(f"{self.pair['name']}: the updater ({kind}) exited with {code}:\n{log_text}")
        wanted = "/" + (self.delta_name if kind == "delta" else self.package_name)
        if self.artifacts() != [wanted]:
            fail(f"{self.pair['name']}: the update ({kind}) requested {self.artifacts()}, not [{wanted}]:\n{log_text}")
        if not os.path.exists(self.job["trace"]):
            fail(f"{self.pair['name']}: the updater ({kind}) did not start the client again:\n{log_text}")
        self.check_new_release()
        return seconds, peak, log_text, lines

    def artifacts(self):
        with open(os.path.join(self.net, "requests.log")) as f:
            return [r["path"] for r in map(json.loads, f) if r["server"] == "artifacts"]

    def check_new_release(self):
        for base, _, names in os.walk(self.new_payload):
            for n in names:
                rel = os.path.relpath(os.path.join(base, n), self.new_payload)
                if quiet(["cmp", "-s", os.path.join(base, n), os.path.join(self.target, rel)], check=False).returncode:
                    fail(f"{self.pair['name']}: after the update {rel} is not the new release's")


def median(values):
    ordered = sorted(values)
    return ordered[(len(ordered) - 1) // 2]


def main():
    job = json.load(open(sys.argv[1]))
    net = os.environ.get("VELMOR_TEST_NET_DIR") or fail("not inside the test network")
    # Warm, as the install bench is: a wineserver that outlives each process
    # and a desktop shell that stays up, which no Windows process starts.
    quiet(["wineserver", "-p"])
    quiet(["wine", "cmd", "/c", "exit"], check=False)
    # Wine waits for a window manager to withdraw each hidden window of its
    # own and, with none on this display, gives up after 2 s: every updater
    # run paid that on closing its window ("wait_for_withdrawn_state window
    # ... wait timed out"), which no Windows desktop charges. Windows Wine
    # does not hand to a window manager are hidden at once.
    quiet(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"])
    # The desktop shell passes its environment on to the client it starts.
    job["trace"] = os.path.join(job["work"], "client-trace.txt")
    os.environ["VELMOR_CLIENT_TRACE"] = subprocess.run(["winepath", "-w", job["trace"]], check=True,
                                                       capture_output=True, text=True).stdout.strip()
    shell = subprocess.Popen(["wine", job["client"], "--desktop-session"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    log = installer_log()
    try:
        scenarios = [Scenario(job, pair, net) for pair in job["pairs"]]
        runs = {(s.pair["name"], kind): [] for s in scenarios for kind in ("delta", "full")}
        # Wine's own share of any run: a Windows process that exits at once.
        idle = []
        # Rounds interleaved so that the machine's moods fall on both sides.
        for _ in range(job["rounds"]):
            seconds, peak, _, _ = timed_updater(["wine", job["client"], "--exit-after", "0"], log, b"--exit-after")
            idle.append((seconds, peak))
            for s in scenarios:
                for kind in ("delta", "full"):
                    print(f"bench delta (Wine): {s.pair['name']} through the {kind} ...", file=sys.stderr, flush=True)
                    s.install_old()
                    seconds, peak, _, lines = s.update(kind, log)
                    runs[(s.pair["name"], kind)].append((seconds, peak, lines))
        result = {s.pair["name"]: {"sizes": s.sizes} for s in scenarios}
        for (name, kind), values in runs.items():
            by_time = sorted(values, key=lambda v: v[0])
            result.setdefault(name, {})[kind] = {
                "seconds": median([v[0] for v in values]),
                "peak": median([v[1] for v in values]),
                "all_seconds": [v[0] for v in values],
                "all_peaks": [v[1] for v in values],
                # The median run's log, where its time went.
                "lines": by_time[(len(by_time) - 1) // 2][2],
            }
        result = {"pairs": result, "idle": {"seconds": median([v[0] for v in idle]),
                                            "peak": median([v[1] for v in idle])}}
        json.dump(result, open(sys.argv[2], "w"), indent=1)
    finally:
        shell.kill()
        quiet(["wine", "taskkill", "/f", "/im", "velmor.exe"], check=False)


if __name__ == "__main__":
    main()
