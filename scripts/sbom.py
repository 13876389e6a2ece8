#!/usr/bin/env python3
"""The bill of materials of a release .exe, as an SPDX 2.3 JSON document on standard output.

  sbom.py --exe FILE --map LINKMAP --deps PREFIX --version V --commit SHA [--dirty]
          [--signed] --epoch SECONDS

Which libraries are in the .exe comes from the linker's map (LINKMAP, -Wl,-Map): every archive
that gave the link a member and every object file loaded from outside the build folder. Each is
traced to where its source came from: the static libcurl and nghttp2 in PREFIX (built by
scripts/build-curl-windows.sh, whose VERSIONS file names the Debian source packages: nghttp2's
as Debian packs it, curl's upstream release tarball alone, without Debian's changes), everything
else to the Debian package that installed it (dpkg) and that package's source package. A library
that no entry of COMPONENTS claims stops the script: the document lists every one or none.
Licences are SPDX identifiers. The output depends only on its inputs (SOURCE_DATE_EPOCH gives the
creation time), so that a rebuild of a release gives the same document.
"""
import argparse
import datetime
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))

# (Debian source package, file names it is limited to or None, component): the libraries that may
# be linked into the installer, the licence each is under, and what it is.
COMPONENTS = [
    ("curl", None, dict(name="curl", licence="curl",
                        what="libcurl, the HTTPS client (Schannel TLS, HTTP/2 through nghttp2)")),
    ("nghttp2", None, dict(name="nghttp2", licence="MIT", what="libnghttp2, HTTP/2 for libcurl")),
    ("libz-mingw-w64", None, dict(name="zlib", licence="Zlib",
                                  what="zlib, gzip decoding for libcurl (Debian's MinGW-w64 build)")),
    ("mingw-w64", {"libpthread.a", "libwinpthread.a"},
     dict(name="winpthreads", licence="MIT AND BSD-3-Clause",
          what="the MinGW-w64 POSIX threads library")),
    ("mingw-w64", None, dict(name="mingw-w64-runtime", licence="ZPL-2.1",
                             what="the MinGW-w64 C runtime start-up code, its C library additions"
                                  " and import libraries of Windows DLLs; parts are in the public"
                                  " domain or under other permissive licences (see the Debian"
                                  " package's copyright file)")),
    ("gcc-mingw-w64", None, dict(name="gcc-runtime",
                                 licence="GPL-3.0-or-later WITH GCC-exception-3.1",
                                 what="GCC's run-time libraries: libstdc++, libgcc")),
]


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def linked_files(map_path):
    """The absolute paths of the archives and objects from outside the build that the link used."""
    files = set()
    with open(map_path, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    in_members = False
    for line in lines:
        if line.startswith("Archive member included"):
            in_members = True
            continue
        if in_members and (line.startswith("Discarded input sections") or
                           line.startswith("Memory Configuration")):
            in_members = False
        if in_members:
            m = re.match(r"^(\S.*?)\((?:[^()]*)\)$", line)
            if m:
                files.add(m.group(1))
        elif line.startswith("LOAD ") and line.endswith(".o"):
            files.add(line[5:])
    return sorted({os.path.realpath(p) for p in files if os.path.isabs(p)})


def upstream_of(debian_version):
    """8.14.1-2+deb13u2~bpo13+1 -> 8.14.1, 1:1.2.13+dfsg-1 -> 1.2.13."""
    v = debian_version.split(":", 1)[-1]
    v = v.rsplit("-", 1)[0] if "-" in v else v
    return re.split(r"[+~]", v, maxsplit=1)[0]


def dpkg_sources(paths):
    """path -> (binary package, its version, source package, source version, Built-Using)."""
    if not paths:
        return {}
    out = subprocess.run(["dpkg", "-S", *paths], capture_output=True, text=True).stdout
    owner = {}
    for line in out.splitlines():
        pkg, _, path = line.partition(": ")
        if path in paths and "," not in pkg:
            owner[path] = pkg.split(":")[0]
    missing = [p for p in paths if p not in owner]
    if missing:
        sys.exit("sbom.py: no Debian package owns " + ", ".join(missing))
    fields = "${Package}\t${Version}\t${source:Package}\t${source:Version}\t${Built-Using}\n"
    info = {}
    for line in run("dpkg-query", "-W", "-f=" + fields, *sorted(set(owner.values()))).splitlines():
        pkg, version, src, src_version, built_using = line.split("\t")
        info[pkg] = (pkg, version, src, src_version, built_using)
    return {p: info[owner[p]] for p in paths}


def deps_versions(prefix):
    versions = {}
    with open(os.path.join(prefix, "VERSIONS"), encoding="utf-8") as f:
        for line in f:
            name, _, version = line.strip().partition(" ")
            versions[name] = version
    return versions


def component_for(source_package, path):
    base = os.path.basename(path)
    for src, names, comp in COMPONENTS:
        if src == source_package and (names is None or base in names):
            return comp
    sys.exit(f"sbom.py: {path} (from the Debian source package {source_package}) is linked into"
             " the .exe but no component of scripts/sbom.py claims it; add it there")


def distro():
    fields = {}
    with open("/etc/os-release", encoding="utf-8") as f:
        for line in f:
            k, _, v = line.strip().partition("=")
            fields[k] = v.strip('"')
    return f"{fields.get('ID', 'debian')}-{fields.get('VERSION_ID', '')}".rstrip("-")


def purl(source_package, version, dist):
    return (f"pkg:deb/debian/{source_package}@{urllib.parse.quote(version, safe='')}"
            f"?arch=source&distro={dist}")


def upstream_purl(name, upstream):
    """For a library built from its upstream release alone: a Debian package URL would claim
    the fixes that Debian's revision carries."""
    return f"pkg:generic/{name}@{urllib.parse.quote(upstream, safe='')}"


# Scanners look libraries built from upstream releases up by these names (NVD's CPE dictionary).
CPE_OF_UPSTREAM = {"curl": "cpe:2.3:a:haxx:libcurl:{v}:*:*:*:*:*:*:*"}


def version_string(exe_bytes, key):
    """A string of the .exe's version resource (UTF-16: the key, padding, the value); None when
    it has none."""
    m = re.search((key + "\0").encode("utf-16-le") + rb"(?:\0\0)*((?:[^\0]\0)+)\0\0", exe_bytes)
    return m.group(1).decode("utf-16-le") if m else None


def spdx_id(name):
    return "SPDXRef-Package-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def external_refs(e, dist):
    if not e["upstream_only"]:
        return [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                 "referenceLocator": purl(e["src"], e["src_version"], dist)}]
    refs = [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
             "referenceLocator": upstream_purl(e["src"], e["upstream"])}]
    cpe = CPE_OF_UPSTREAM.get(e["src"])
    if cpe:
        refs.append({"referenceCategory": "SECURITY", "referenceType": "cpe23Type",
                     "referenceLocator": cpe.format(v=e["upstream"])})
    return refs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--map", required=True)
    ap.add_argument("--deps", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--commit", required=True)
    ap.add_argument("--dirty", action="store_true")
    ap.add_argument("--signed", action="store_true")
    ap.add_argument("--epoch", type=int, required=True)
    a = ap.parse_args()

    deps = os.path.realpath(a.deps)
    dep_versions = deps_versions(deps)
    files = linked_files(a.map)
    from_deps = [p for p in files if p.startswith(deps + os.sep)]
    from_dpkg = dpkg_sources([p for p in files if p not in from_deps])
    dist = distro()

    # component name -> its entry, gathered over the files that came from it
    found = {}

    def add(path, src, src_version, upstream, packages, note="", upstream_only=False):
        comp = component_for(src, path)
        entry = found.setdefault(comp["name"], dict(comp=comp, src=src, src_version=src_version,
                                                    upstream=upstream, files=set(),
                                                    packages=set(), note=note,
                                                    upstream_only=upstream_only))
        if (entry["src"], entry["src_version"]) != (src, src_version):
            sys.exit(f"sbom.py: {comp['name']} comes from two sources: "
                     f"{entry['src']} {entry['src_version']} and {src} {src_version}")
        entry["files"].add(os.path.basename(path))
        entry["packages"].update(packages)

    patches = sorted(os.path.basename(p) for p in glob.glob(os.path.join(HERE, "patches", "curl-*.patch")))
    for path in from_deps:
        base = os.path.basename(path)
        name = {"libcurl.a": "curl", "libnghttp2.a": "nghttp2"}.get(base)
        if name is None or name not in dep_versions:
            sys.exit(f"sbom.py: {path} is linked into the .exe but {deps}/VERSIONS does not name it")
        upstream = upstream_of(dep_versions[name])
        note = ""
        upstream_only = name == "curl"
        if upstream_only:
            note = (f": its upstream release tarball (curl {upstream}) alone, checked against the"
                    " source index's SHA-256, without Debian's changes")
        if name == "curl" and patches:
            note += ", with the project's " + ", ".join("scripts/patches/" + p for p in patches) + " applied"
        add(path, name, dep_versions[name], upstream, [], note, upstream_only)
    for path, (pkg, version, src, src_version, built_using) in from_dpkg.items():
        upstream = upstream_of(src_version)
        note = ""
        # gcc-mingw-w64 is Debian's packaging of the GCC sources of another source package.
        m = re.match(r"^(gcc-[0-9.]+) \(= ([^)]+)\)", built_using)
        if m:
            upstream = upstream_of(m.group(2))
            note = f" (GCC sources of the Debian source package {m.group(1)} {m.group(2)})"
        add(path, src, src_version, upstream, [f"{pkg} {version}"], note)

    with open(a.exe, "rb") as f:
        exe_bytes = f.read()
    exe_sha = hashlib.sha256(exe_bytes).hexdigest()
    company = version_string(exe_bytes, "CompanyName")
    copyright_text = version_string(exe_bytes, "LegalCopyright")
    if not company or not copyright_text:
        sys.exit(f"sbom.py: {a.exe} has no CompanyName or LegalCopyright in its version resource")
    exe_name = os.path.basename(a.exe)
    created = datetime.datetime.fromtimestamp(a.epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    product_id = spdx_id("marivolta-setup")
    tree = "git commit " + a.commit + (" with uncommitted changes" if a.dirty else "")
    packages = [{
        "name": "marivolta-setup",
        "SPDXID": product_id,
        "versionInfo": a.version,
        "packageFileName": exe_name,
        "supplier": "Organization: " + company,
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "checksums": [{"algorithm": "SHA256", "checksumValue": exe_sha}],
        "sourceInfo": f"built from {tree} by scripts/release.sh",
        "licenseConcluded": "NOASSERTION",
        "licenseDeclared": "NOASSERTION",
        "copyrightText": copyright_text,
        "primaryPackagePurpose": "APPLICATION",
        "comment": ("The marivolta installer for 64-bit Windows, "
                    + ("signed with Authenticode (SHA-256)." if a.signed else "unsigned.")),
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": product_id}]
    for name in sorted(found):
        e = found[name]
        via = ("installed by the Debian packages " + ", ".join(sorted(e["packages"]))
               if e["packages"] else "built by scripts/build-curl-windows.sh")
        packages.append({
            "name": name,
            "SPDXID": spdx_id(name),
            "versionInfo": e["upstream"],
            "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "sourceInfo": (f"built from the Debian source package {e['src']} {e['src_version']}"
                           f"{e['note']}"),
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": e["comp"]["licence"],
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "externalRefs": external_refs(e, dist),
            "comment": (f"{e['comp']['what']}. Statically linked from "
                        f"{', '.join(sorted(e['files']))}, {via}."),
        })
        relationships.append({"spdxElementId": product_id, "relationshipType": "STATIC_LINK",
                              "relatedSpdxElement": spdx_id(name)})

    doc = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"marivolta-setup {a.version}",
        "documentNamespace": f"https://marivolta.invalid/spdx/marivolta-setup-{a.version}-{exe_sha}",
        "creationInfo": {"created": created, "creators": ["Tool: marivolta scripts/release.sh"]},
        "documentDescribes": [product_id],
        "packages": packages,
        "relationships": relationships,
    }
    json.dump(doc, sys.stdout, indent=2)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
