#!/usr/bin/env python3
"""Reads the JUnit files that ctest writes (--output-junit) and reports on them for ./test.sh.

  test-report.py count FILE            one line: "N passed, N failed, N skipped"
  test-report.py final LABEL=FILE...   the skipped tests with their reasons, then the failures
                                       with their whole output
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIP_REASON = re.compile(r"^[^\n]*: Skipped\n(.*?)\n\[  SKIPPED \]", re.S | re.M)


def cases(path):
    try:
        root = ElementTree.parse(path).getroot()
    except (OSError, ElementTree.ParseError):
        return []
    return root.iter("testcase")


def outcome(case):
    status = case.get("status", "")
    if case.find("failure") is not None or status == "fail":
        return "failed"
    if case.find("skipped") is not None or status in ("notrun", "disabled"):
        return "skipped"
    return "passed"


def output_of(case):
    out = case.find("system-out")
    return out.text or "" if out is not None else ""


def skip_reason(case):
    text = output_of(case)
    found = GTEST_SKIP_REASON.search(text)
    if found:
        return found.group(1).strip().replace("\n", " ")
    lines = [line for line in text.strip().splitlines() if line.strip()]
    if lines:
        return lines[-1].strip()
    skipped = case.find("skipped")
    return skipped.get("message", "") if skipped is not None else ""


def counts(files):
    tally = {"passed": 0, "failed": 0, "skipped": 0}
    for path in files:
        for case in cases(path):
            tally[outcome(case)] += 1
    return tally


def totals_line(tally):
    return f"{tally['passed']} passed, {tally['failed']} failed, {tally['skipped']} skipped"


def final(pairs):
    skipped, failed = [], []
    for label, path in pairs:
        for case in cases(path):
            kind = outcome(case)
            if kind == "skipped":
                skipped.append(f"  [{label}] {case.get('name')}: {skip_reason(case)}")
            elif kind == "failed":
                failed.append((label, case.get("name"), output_of(case)))
    if skipped:
        print(f"\nSkipped ({len(skipped)}):")
        print("\n".join(skipped))
    for label, name, text in failed:
        print(f"\n---- FAILED [{label}] {name} ----")
        print(text.rstrip())
    if failed:
        print(f"\nFailed ({len(failed)}):")
        print("\n".join(f"  [{label}] {name}" for label, name, _ in failed))


def main(argv):
    if len(argv) >= 2 and argv[0] == "count":
        print(totals_line(counts(argv[1:])))
        return 0
    if len(argv) >= 1 and argv[0] == "final":
        final([arg.split("=", 1) for arg in argv[1:]])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
