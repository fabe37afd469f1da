#!/usr/bin/env python3
"""Joins PEM certificate files into one bundle, in a stable order.
usage: join_roots.py OUT.pem ROOT.crt..."""
import os
import sys

out, roots = sys.argv[1], sorted(sys.argv[2:])
with open(out + ".tmp", "w") as bundle:
    for path in roots:
        with open(path) as f:
            text = f.read().strip()
        if "-----BEGIN CERTIFICATE-----" not in text:
            sys.exit(f"{path} is not a PEM certificate")
        bundle.write(text + "\n")
os.replace(out + ".tmp", out)
