#!/usr/bin/env python3
"""The root selection of certdata_roots.py over small made-up lists in the
list's own format."""
import base64
import hashlib
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "certdata_roots.py")


def octal(data):
    text = "".join(f"\\{b:03o}" for b in data)
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return "MULTILINE_OCTAL\n" + "\n".join(lines) + "\nEND"


def der(n):
    # Only the outer SEQUENCE matters to the script; the rest tells roots apart.
    return bytes([0x30, 0x82, 0x01, 0x00]) + bytes([n]) * 40


def certificate(label, n, serial=None, distrust="CKA_NSS_SERVER_DISTRUST_AFTER CK_BBOOL CK_FALSE"):
    serial = serial if serial is not None else bytes([2, 1, n])
    return "\n".join([
        f"# Certificate \"{label}\"",
        "CKA_CLASS CK_OBJECT_CLASS CKO_CERTIFICATE",
        "CKA_TOKEN CK_BBOOL CK_TRUE",
        f"CKA_LABEL UTF8 \"{label}\"",
        "CKA_CERTIFICATE_TYPE CK_CERTIFICATE_TYPE CKC_X_509",
        "CKA_ISSUER " + octal(b"issuer-" + label.encode()),
        "CKA_SERIAL_NUMBER " + octal(serial),
        "CKA_VALUE " + octal(der(n)),
        distrust,
    ]).rstrip() + "\n"


def trust(label, n, server="CKT_NSS_TRUSTED_DELEGATOR", serial=None, sha1=None):
    serial = serial if serial is not None else bytes([2, 1, n])
    return "\n".join([
        f"# Trust for \"{label}\"",
        "CKA_CLASS CK_OBJECT_CLASS CKO_NSS_TRUST",
        "CKA_TOKEN CK_BBOOL CK_TRUE",
        f"CKA_LABEL UTF8 \"{label}\"",
        "CKA_CERT_SHA1_HASH " + octal(sha1 if sha1 is not None else hashlib.sha1(der(n)).digest()),
        "CKA_ISSUER " + octal(b"issuer-" + label.encode()),
        "CKA_SERIAL_NUMBER " + octal(serial),
        f"CKA_TRUST_SERVER_AUTH CK_TRUST {server}",
        "CKA_TRUST_EMAIL_PROTECTION CK_TRUST CKT_NSS_TRUSTED_DELEGATOR",
    ]) + "\n"


HEADER = "# made up\nBEGINDATA\nCKA_CLASS CK_OBJECT_CLASS CKO_NSS_BUILTIN_ROOT_LIST\nCKA_LABEL UTF8 \"Roots\"\n"
DATE = "CKA_NSS_SERVER_DISTRUST_AFTER " + octal(b"221130000000Z")


def pem_ders(pem):
    blocks = re.findall(r"-----BEGIN CERTIFICATE-----\n(.*?)-----END CERTIFICATE-----\n", pem, re.S)
    return [base64.b64decode(b) for b in blocks]


class RootSelection(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_script(self, objects, out="roots.pem", header=HEADER):
        source = os.path.join(self.dir.name, "certdata.txt")
        with open(source, "w") as f:
            f.write(header + "\n".join(objects))
        out = os.path.join(self.dir.name, out)
        result = subprocess.run([sys.executable, SCRIPT, source, out], capture_output=True, text=True)
        return result, out

    def selected(self, objects):
        result, out = self.run_script(objects)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out) as f:
            return result.stdout, pem_ders(f.read())

    # A root counts by its own trust record, found by issuer and serial
    # number, not by label or position; server trust alone admits it, and a
    # distrust-after date keeps it out.
    def test_keeps_exactly_the_server_roots_without_a_date(self):
        objects = [
            trust("Plain", 1),
            certificate("Plain", 1),
            certificate("No distrust attribute", 2, distrust=""),
            trust("No distrust attribute", 2),
            certificate("Dated", 3, distrust=DATE),
            trust("Dated", 3),
            certificate("Mail only", 4),
            trust("Mail only", 4, server="CKT_NSS_MUST_VERIFY_TRUST"),
            certificate("Without trust", 5),
            trust("Distrusted", 6, server="CKT_NSS_NOT_TRUSTED"),
            certificate("Distrusted", 6),
            # Two certificates of one label and issuer: the trust records come
            # in the other order, and only the second certificate's is trusted.
            certificate("Twin", 7, serial=b"\x02\x01\x07"),
            certificate("Twin", 8, serial=b"\x02\x01\x08"),
            trust("Twin", 8, serial=b"\x02\x01\x08"),
            trust("Twin", 7, serial=b"\x02\x01\x07", server="CKT_NSS_MUST_VERIFY_TRUST"),
        ]
        stdout, ders = self.selected(objects)
        self.assertEqual(sorted(ders), sorted([der(1), der(2), der(8)]))
        lines = stdout.splitlines()
        self.assertEqual(lines[0], "3")
        self.assertEqual(len(lines), 2)
        self.assertIn('221130000000Z: "Dated"', lines[1])

    # The bundle's bytes depend on the roots alone, not on the list's order,
    # and an unchanged bundle is not written again (nothing rebuilds).
    def test_stable_order_and_untouched_when_unchanged(self):
        pairs = [[certificate(f"Root {n:02}", n), trust(f"Root {n:02}", n)] for n in range(1, 21)]
        objects = [o for pair in pairs for o in pair]
        result, out = self.run_script(objects)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            first = f.read()
        os.utime(out, ns=(1_000_000_000, 1_000_000_000))
        shuffled = list(objects)
        random.Random(7).shuffle(shuffled)
        result, _ = self.run_script(shuffled)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(out).st_mtime_ns, 1_000_000_000)
        result, other = self.run_script(shuffled, out="other.pem")
        with open(other, "rb") as f:
            self.assertEqual(f.read(), first)
        self.assertEqual(len(pem_ders(first.decode())), 20)

    # A list the script does not understand fails the build with a reason
    # instead of yielding a partial or wrong set of roots.
    def test_refuses_what_it_cannot_read(self):
        good = [certificate("Good", 1), trust("Good", 1)]
        cases = {
            "octal without END": (good + ["CKA_CLASS CK_OBJECT_CLASS CKO_CERTIFICATE\nCKA_VALUE MULTILINE_OCTAL\n\\060\n"],
                                  "END"),
            "not octal": (good + ["CKA_CLASS CK_OBJECT_CLASS CKO_CERTIFICATE\nCKA_VALUE MULTILINE_OCTAL\n\\060\\8\nEND\n"],
                          "not octal"),
            "trust of other bytes": ([certificate("Good", 1), trust("Good", 1, sha1=b"\x00" * 20)], "SHA-1"),
            "distrust neither false nor a date": (
                [certificate("Odd", 1, distrust="CKA_NSS_SERVER_DISTRUST_AFTER CK_BBOOL CK_TRUE"), trust("Odd", 1)],
                "neither"),
            "two trust records": (good + [trust("Good", 1, server="CKT_NSS_NOT_TRUSTED")], "second trust"),
            "an attribute twice": ([certificate("Good", 1) + "CKA_LABEL UTF8 \"again\"\n", trust("Good", 1)], "twice"),
            "not a certificate": ([certificate("Good", 1).replace(octal(der(1)), octal(b"\x04\x01\x00")),
                                   trust("Good", 1)], "DER"),
            "no server root": ([certificate("Mail", 1), trust("Mail", 1, server="CKT_NSS_MUST_VERIFY_TRUST")],
                               "no root"),
        }
        for name, (objects, reason) in cases.items():
            with self.subTest(name):
                result, out = self.run_script(objects, out=f"{name}.pem")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(reason, result.stderr)
                self.assertFalse(os.path.exists(out))
        with self.subTest("no BEGINDATA"):
            result, out = self.run_script(good, header="# a header alone\n")
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("BEGINDATA", result.stderr)
            self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
