#!/usr/bin/env python3
"""The end of a test run: which tests skipped and why, from ctest's JUnit report.

    scripts/test-summary.py REPORT.xml

A GoogleTest skip says why between its "Skipped" line and "[  SKIPPED ]"; a test that skipped
another way (a test program that was not built, say) is named with ctest's own word. Under
MARIVOLTA_REQUIRE_ALL=1 a missing corpus or peer program fails its test instead of skipping it:
those failures are named too, with what was missing.
"""
import re
import sys
import xml.etree.ElementTree as ET

REQUIRED = " (required: MARIVOLTA_REQUIRE_ALL=1)"


def skip_reason(output, fallback):
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.search(r"(^|: )Skipped$", line):
            reason = []
            for after in lines[i + 1:]:
                if after.startswith("[  SKIPPED ]"):
                    break
                if after.strip():
                    reason.append(after.strip())
            return " ".join(reason) or "no reason given"
    return fallback


def missing(output):
    for line in output.splitlines():
        if line.endswith(REQUIRED):
            return line[: -len(REQUIRED)].strip()
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: test-summary.py REPORT.xml")
    try:
        cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        sys.exit(f"test-summary.py: no report to read: {e}")
    skipped, wanting = [], []
    for case in cases:
        name = case.get("name", "?")
        output = case.findtext("system-out") or ""
        skip = case.find("skipped")
        if skip is not None:
            skipped.append((name, skip_reason(output, skip.get("message") or "not run")))
        elif case.find("failure") is not None and (what := missing(output)):
            wanting.append((name, what))
    print(f"Tests skipped: {len(skipped) or 'none'}")
    for name, why in sorted(skipped):
        print(f"  {name}: {why}")
    if wanting:
        print(f"Failed for want of outside material or a peer program: {len(wanting)}")
        for name, what in sorted(wanting):
            print(f"  {name}: {what}")


if __name__ == "__main__":
    main()
