#!/usr/bin/env python3
"""Writes the roots of an NSS certdata.txt that are trusted for server
authentication and carry no server distrust-after date, as PEM in a stable
order.

usage: certdata_roots.py CERTDATA.txt OUT.pem

Prints the number of roots written, then one line per root left out for its
distrust-after date. OUT.pem is left untouched when its bytes would not
change, so that a new configure rebuilds nothing."""
import base64
import hashlib
import os
import re
import sys


class CertdataError(Exception):
    pass


OCTAL_LINE = re.compile(r"(?:\\[0-7]{3})+")


def parse_objects(text):
    """The objects after BEGINDATA, each a dict from attribute name to
    (type, value); MULTILINE_OCTAL values are bytes."""
    lines = text.splitlines()
    try:
        at = lines.index("BEGINDATA") + 1
    except ValueError:
        raise CertdataError("no BEGINDATA line") from None
    objects = []
    while at < len(lines):
        line = lines[at].strip()
        at += 1
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 2)
        if len(parts) < 2:
            raise CertdataError(f"line {at}: no type: {line}")
        name, kind = parts[0], parts[1]
        if kind == "MULTILINE_OCTAL":
            value = bytearray()
            while True:
                if at >= len(lines):
                    raise CertdataError(f"line {at}: {name} has no END")
                digits = lines[at].strip()
                at += 1
                if digits == "END":
                    break
                if not OCTAL_LINE.fullmatch(digits):
                    raise CertdataError(f"line {at}: not octal bytes: {digits}")
                value.extend(int(digits[i + 1:i + 4], 8) for i in range(0, len(digits), 4))
            value = bytes(value)
        elif len(parts) < 3:
            raise CertdataError(f"line {at}: {name} has no value")
        elif kind == "UTF8":
            if not (len(parts[2]) >= 2 and parts[2][0] == '"' and parts[2][-1] == '"'):
                raise CertdataError(f"line {at}: {name} is not a quoted string")
            value = parts[2][1:-1]
        else:
            value = parts[2]
        if name == "CKA_CLASS":
            objects.append({})
        elif not objects:
            raise CertdataError(f"line {at}: {name} before any CKA_CLASS")
        if name in objects[-1]:
            raise CertdataError(f"line {at}: {name} twice in one object")
        objects[-1][name] = (kind, value)
    return objects


def octal(obj, name, label):
    kind, value = obj.get(name, (None, None))
    if kind != "MULTILINE_OCTAL":
        raise CertdataError(f'"{label}": {name} missing or not MULTILINE_OCTAL')
    return value


def server_roots(text):
    """(roots, distrusted): roots as (label, DER) in a stable order;
    distrusted as (label, date) of the server-trusted roots left out."""
    objects = parse_objects(text)
    trust = {}
    for obj in objects:
        if obj["CKA_CLASS"][1] != "CKO_NSS_TRUST":
            continue
        label = obj.get("CKA_LABEL", (None, "?"))[1]
        key = (octal(obj, "CKA_ISSUER", label), octal(obj, "CKA_SERIAL_NUMBER", label))
        if key in trust:
            raise CertdataError(f'"{label}": a second trust object for one issuer and serial number')
        trust[key] = obj
    roots, distrusted, seen = [], [], set()
    for obj in objects:
        if obj["CKA_CLASS"][1] != "CKO_CERTIFICATE":
            continue
        label = obj.get("CKA_LABEL", (None, "?"))[1]
        der = octal(obj, "CKA_VALUE", label)
        if not der.startswith(b"\x30"):
            raise CertdataError(f'"{label}": CKA_VALUE is not a DER certificate')
        key = (octal(obj, "CKA_ISSUER", label), octal(obj, "CKA_SERIAL_NUMBER", label))
        record = trust.get(key)
        if record is None:
            continue
        # A trust record that names other bytes means the two were paired wrongly.
        if "CKA_CERT_SHA1_HASH" in record and octal(record, "CKA_CERT_SHA1_HASH", label) != hashlib.sha1(der).digest():
            raise CertdataError(f'"{label}": the trust object\'s SHA-1 hash does not match the certificate')
        if record.get("CKA_TRUST_SERVER_AUTH") != ("CK_TRUST", "CKT_NSS_TRUSTED_DELEGATOR"):
            continue
        distrust = obj.get("CKA_NSS_SERVER_DISTRUST_AFTER", ("CK_BBOOL", "CK_FALSE"))
        if distrust[0] == "MULTILINE_OCTAL":
            distrusted.append((label, distrust[1].decode("ascii", "replace")))
            continue
        if distrust != ("CK_BBOOL", "CK_FALSE"):
            raise CertdataError(f'"{label}": CKA_NSS_SERVER_DISTRUST_AFTER is neither CK_FALSE nor a date')
        if der in seen:
            raise CertdataError(f'"{label}": the same certificate twice')
        seen.add(der)
        roots.append((label, der))
    roots.sort()
    distrusted.sort()
    return roots, distrusted


def pem(der):
    body = base64.b64encode(der).decode("ascii")
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return "-----BEGIN CERTIFICATE-----\n" + "\n".join(lines) + "\n-----END CERTIFICATE-----\n"


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__.split("\n\n")[1])
    source, out = argv[1], argv[2]
    try:
        with open(source, encoding="utf-8") as f:
            roots, distrusted = server_roots(f.read())
    except (OSError, UnicodeDecodeError, CertdataError) as e:
        sys.exit(f"{source}: {e}")
    if not roots:
        sys.exit(f"{source}: no root is trusted for server authentication")
    bundle = "".join(pem(der) for _, der in roots).encode("ascii")
    try:
        with open(out, "rb") as f:
            unchanged = f.read() == bundle
    except FileNotFoundError:
        unchanged = False
    if not unchanged:
        with open(out + ".tmp", "wb") as f:
            f.write(bundle)
        os.replace(out + ".tmp", out)
    print(len(roots))
    for label, date in distrusted:
        print(f'left out, distrusted for servers after {date}: "{label}"')


if __name__ == "__main__":
    main(sys.argv)
