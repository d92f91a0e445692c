#!/usr/bin/python3
"""README.md against the program: its usage line is the first line of `corvadel --help`, and
its run of the shipped examples is what the program prints after its start-up banner (the
two names typed at the prompts taken out, as they are not echoed into a pipe), with the
output's first rows.
A README that drifts from the program misleads the newcomer it is written for.
Usage: readme_test.py CORVADEL_EXE SOURCE_DIR"""

import os
import re
import shutil
import subprocess
import sys
import tempfile


def blocks_after(text, heading):
    """The fenced blocks of the section under `heading`, as lists of lines."""
    section = text.split(heading + "\n", 1)[1].split("\n## ", 1)[0]
    return [b.split("\n") for b in re.findall(r"```[a-z]*\n(.*?)\n```", section, re.S)]


def main():
    exe, src = os.path.realpath(sys.argv[1]), sys.argv[2]
    with open(os.path.join(src, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    failures = []

    def check(shown, program, what):
        if shown != program:
            failures.append(f"{what}:\n README  {shown!r}\n program {program!r}")

    usage = subprocess.run([exe, "--help"], capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
    check(blocks_after(readme, "## Usage")[0], [usage.stdout.split("\n")[0]], "usage line")

    typed = ("mission.lst", "equivalent.psd")
    shown_run, shown_rows = blocks_after(readme, "## A run")[:2]
    with tempfile.TemporaryDirectory() as work:
        for name in ("mission.lst", "navmat_p9492.psd", "qualification.psd"):
            shutil.copy(os.path.join(src, "examples", name), work)
        run = subprocess.run([exe], cwd=work, input="\n".join(typed) + "\n", capture_output=True,
                             text=True, start_new_session=True)
        with open(os.path.join(work, "equivalent.psd"), encoding="utf-8") as f:
            rows = f.read().split("\n")
    check(0, run.returncode, "status")
    printed = run.stdout.split("\n")
    while printed and printed[-1].strip() == "":
        printed.pop()
    shown = [line for line in shown_run if line not in typed]
    check(shown, printed[-len(shown):], "the run's transcript after the banner")
    check(shown_rows, rows[:len(shown_rows)], "the output's first rows")
    for f in failures:
        print("FAIL:", f)
    print(f"{4 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
