#!/usr/bin/env python3
"""Checks of release files for tests/release/release_test.sh. Each prints one line per problem
found and nothing when all holds.

  release_files.py pe EXE VERSION
      The PE header has no time stamp; the version resource (fixed part and strings, with a
      CompanyName, LegalCopyright, FileDescription and ProductName) and the
      manifest carry VERSION; the manifest keeps its settings.
  release_files.py sbom SBOM EXE VERSION NAME=VERSION...
      The document is SPDX 2.3 JSON, describes the product with VERSION and EXE's SHA-256, and
      lists each NAME with that version, a licence and a static-link relationship from the product.
"""
import hashlib
import json
import re
import struct
import sys


def version_string(data, key):
    """A string of the version resource (UTF-16: the key, padding, the value), or None."""
    m = re.search((key + "\0").encode("utf-16-le") + rb"(?:\0\0)*((?:[^\0]\0)+)\0\0", data)
    return m.group(1).decode("utf-16-le") if m else None


def check_pe(exe, version):
    data = open(exe, "rb").read()
    problems = []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return [f"{exe} is not a PE file"]
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    if stamp != 0:
        problems.append(f"PE header time stamp is {stamp:#x}, not 0")

    want = [int(x) for x in version.split(".")] + [0]
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        problems.append("no version resource")
    else:
        file_ms, file_ls, prod_ms, prod_ls = struct.unpack_from("<4I", data, fixed + 8)
        for what, ms, ls in (("file", file_ms, file_ls), ("product", prod_ms, prod_ls)):
            got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
            if got != want[:4]:
                problems.append(f"version resource: {what} version {got}, expected {want[:4]}")
    for key in ("FileVersion", "ProductVersion"):
        got = version_string(data, key)
        if got != version:
            problems.append(f"version resource: {key} is {got!r}, expected {version!r}")
    for key in ("CompanyName", "LegalCopyright", "FileDescription", "ProductName"):
        if not version_string(data, key):
            problems.append(f"version resource: no {key}")

    m = re.search(rb"<assembly .*?</assembly>", data, re.S)
    manifest = m.group(0).decode() if m else ""
    identity = re.search(r'<assemblyIdentity [^>]*version="([^"]*)"', manifest)
    if not identity or identity.group(1) != version + ".0":
        problems.append(f"manifest: assemblyIdentity version is "
                        f"{identity.group(1) if identity else None!r}, expected {version + '.0'!r}")
    for setting in ('level="asInvoker"', ">true</longPathAware>", ">UTF-8</activeCodePage>"):
        if setting not in manifest:
            problems.append(f"manifest lacks {setting}")
    return problems


def check_sbom(path, exe, version, expected):
    try:
        doc = json.load(open(path, encoding="utf-8"))
    except ValueError as e:
        return [f"{path} is not JSON: {e}"]
    problems = []
    if doc.get("spdxVersion") != "SPDX-2.3":
        problems.append(f"spdxVersion is {doc.get('spdxVersion')!r}")
    packages = {p.get("name"): p for p in doc.get("packages", [])}
    product = packages.get("marivolta-setup")
    if not product:
        return problems + ["no package marivolta-setup"]
    if product.get("versionInfo") != version:
        problems.append(f"marivolta-setup has version {product.get('versionInfo')!r}, expected {version!r}")
    data = open(exe, "rb").read()
    digest = hashlib.sha256(data).hexdigest()
    # The supplier and copyright are the .exe's own, from its version resource.
    for field, want in (("supplier", f"Organization: {version_string(data, 'CompanyName')}"),
                        ("copyrightText", version_string(data, "LegalCopyright"))):
        if product.get(field) != want:
            problems.append(f"marivolta-setup has {field} {product.get(field)!r}, expected {want!r} "
                            "as in the .exe's version resource")
    if {"algorithm": "SHA256", "checksumValue": digest} not in product.get("checksums", []):
        problems.append("marivolta-setup does not carry the SHA-256 of the .exe")
    links = {(r.get("spdxElementId"), r.get("relationshipType"), r.get("relatedSpdxElement"))
             for r in doc.get("relationships", [])}
    if ("SPDXRef-DOCUMENT", "DESCRIBES", product.get("SPDXID")) not in links:
        problems.append("the document does not describe marivolta-setup")
    for name, want in expected.items():
        p = packages.get(name)
        if not p:
            problems.append(f"no package {name}")
            continue
        if p.get("versionInfo") != want:
            problems.append(f"{name} has version {p.get('versionInfo')!r}, expected {want!r}")
    for name, p in packages.items():
        if p is product:
            continue
        if p.get("licenseDeclared") in (None, "", "NOASSERTION", "NONE"):
            problems.append(f"{name} has no licence")
        if "Debian source package" not in p.get("sourceInfo", ""):
            problems.append(f"{name} does not name its Debian source package")
        if (product.get("SPDXID"), "STATIC_LINK", p.get("SPDXID")) not in links:
            problems.append(f"marivolta-setup has no STATIC_LINK to {name}")
    return problems


def main():
    if sys.argv[1] == "pe":
        problems = check_pe(sys.argv[2], sys.argv[3])
    else:
        expected = dict(a.split("=", 1) for a in sys.argv[5:])
        problems = check_sbom(sys.argv[2], sys.argv[3], sys.argv[4], expected)
    for p in problems:
        print(p)


if __name__ == "__main__":
    main()
