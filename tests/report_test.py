#!/usr/bin/python3
"""corvadel --report on the shipped examples, read back with Python's json module and held
against the transcript of the same run: every rms figure, the bands, the output rows, the
layout's version. Every key of that report, and of one with breakpoints, the damage check
and a warning, is described in docs/report.md.
Usage: report_test.py CORVADEL_EXE SOURCE_DIR"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def main():
    exe, src = os.path.realpath(sys.argv[1]), sys.argv[2]
    failures = []

    def check(got, want, what):
        if got != want:
            failures.append(f"{what}: got {got!r}, expected {want!r}")

    with tempfile.TemporaryDirectory() as work:
        for name in ("mission.lst", "navmat_p9492.psd", "qualification.psd"):
            shutil.copy(os.path.join(src, "examples", name), work)
        run = subprocess.run([exe, "--report", "report.json", "mission.lst", "equivalent.psd"],
                             cwd=work, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        check(run.returncode, 0, "status")
        with open(os.path.join(work, "report.json"), encoding="utf-8") as f:
            report = json.load(f)
        with open(os.path.join(work, "equivalent.psd"), encoding="utf-8") as f:
            rows = [line.split() for line in f]
        with open(os.path.join(work, "warned.lst"), "w", encoding="utf-8") as f:
            f.write("navmat_p9492.psd 0.25\nqualification.psd 0.75\nqualification.psd\n")
        extras = subprocess.run([exe, "--report", "extras.json", "--breakpoints", "spec.psd",
                                 "--max-breakpoints", "6", "--damage", "damage.txt",
                                 "warned.lst", "extras.psd"],
                                cwd=work, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        check(extras.returncode, 3, "status of the run with a warning")
        with open(os.path.join(work, "extras.json"), encoding="utf-8") as f:
            extras_report = json.load(f)

    transcript = run.stdout
    printed_rms = re.findall(r"\n rms = (.{8}) \n", transcript)
    check(printed_rms, ["%8.4g" % f["rms"] for f in report["files"]], "file rms figures")
    check(re.findall(r"\n File: (\S+) opened\. (.{6})\n", transcript),
          [(f["name"], "%6.3g" % f["time_ratio"]) for f in report["files"]], "names and ratios")
    check(re.search(r"\n PSDeq rms=(.{8}) \n", transcript).group(1),
          "%8.4g" % report["result"]["rms"], "PSDeq rms")
    check(report["result"]["output"], "equivalent.psd", "output name")
    check(report["result"]["band"], [20, 2000], "result band")
    check([[int(k), v] for k, v in rows],
          [[k, "%.5g" % v] for k, v in report["result"]["psd_eq"]], "output rows")
    check(report["exit_status"], run.returncode, "exit status in the report")
    check(report["failure"], None, "failure")
    check(report["report_version"], 1, "report_version")

    with open(os.path.join(src, "docs", "report.md"), encoding="utf-8") as f:
        described = f.read()
    keys = set()

    def collect(value):
        if isinstance(value, dict):
            for key, inner in value.items():
                keys.add(key)
                collect(inner)
        elif isinstance(value, list):
            for inner in value:
                collect(inner)

    collect(report)
    collect(extras_report)
    check(sorted(k for k in keys if f"`{k}`" not in described), [],
          "keys of the report that docs/report.md does not describe")
    for f in failures:
        print("FAIL:", f)
    print(f"{11 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
