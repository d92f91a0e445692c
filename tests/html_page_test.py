#!/usr/bin/python3
"""corvadel --html opened in headless Chromium, as a reader would open the page: the
shipped examples with every option, and a list whose names hold markup and bytes that are
not UTF-8. Checks that no request leaves the page (Chromium's network log, and no
reference in the page that could make one), that the charts' SVG elements are in the
document Chromium built, that the numbers of the tables equal the report's, that names
show as text, and that a screenshot and a printed PDF are made.
Usage: html_page_test.py CORVADEL_EXE SOURCE_DIR [SCREENSHOT]: SCREENSHOT, when given,
receives the screenshot of the examples' page. Exit 77 (skipped) without chromium."""

import html.parser
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--hide-scrollbars",
]
# Attributes that make a browser fetch what they name (file: URLs never reach the network
# log, so the document is searched for them).
REFERENCES = {"src", "href", "srcset", "xlink:href", "poster", "data", "action", "background",
              "formaction", "manifest", "ping"}
# A fixed date (2025-12-13 00:00 UTC), so that a page made again is the same file.
EPOCH = "1765584000"


class Tables(html.parser.HTMLParser):
    """The text of every cell of every table with an id, by id, row by row; the text of
    every paragraph; every element's start counted by tag."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.tags, self.references = {}, {}, []
        self.current, self.row, self.cell = None, None, None
        self.paragraphs, self.paragraph = [], None

    def handle_starttag(self, tag, attrs):
        self.tags[tag] = self.tags.get(tag, 0) + 1
        self.references += [(tag, name, value) for name, value in attrs if name in REFERENCES]
        self.references += [(tag, name, value) for name, value in attrs
                             if "url(" in (value or "")]
        if tag == "p":
            self.paragraph = ""
        if tag == "table" and dict(attrs).get("id"):
            self.current = self.tables.setdefault(dict(attrs)["id"], [])
        elif tag == "tr" and self.current is not None:
            self.row = []
            self.current.append(self.row)
        elif tag in ("td", "th") and self.row is not None:
            self.cell = ""

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "table":
            self.current, self.row = None, None
        elif tag == "p" and self.paragraph is not None:
            self.paragraphs.append(self.paragraph)
            self.paragraph = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.paragraph is not None:
            self.paragraph += data


def parsed(text):
    p = Tables()
    p.feed(text)
    return p


def page_requests(log_text):
    """The URLs of the requests in a Chromium network log that a page made: the browser's
    own (its clock, updates, accounts) have no initiating origin."""
    try:
        log = json.loads(log_text)
    except json.JSONDecodeError:
        # The log of a browser that ends at once may lack its closing brackets.
        log = json.loads(log_text.rstrip().rstrip(",") + "]}")
    start = log["constants"]["logEventTypes"]["URL_REQUEST_START_JOB"]
    return [e["params"]["url"] for e in log["events"]
            if e["type"] == start and "url" in e.get("params", {})
            and e["params"].get("initiator") != "not an origin"]


def chromium(work, page, *args):
    """Chromium on the page with args; returns (its run, the URLs the page requested
    besides itself)."""
    profile = tempfile.mkdtemp(dir=work)
    log = os.path.join(work, "netlog.json")
    run = subprocess.run(
        ["chromium", *CHROMIUM_FLAGS, f"--user-data-dir={profile}", f"--log-net-log={log}",
         *args, "file://" + page],
        capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
    shutil.rmtree(profile, ignore_errors=True)
    urls = ["no network log"]
    if os.path.exists(log):
        with open(log, encoding="utf-8", errors="replace") as f:
            urls = [u for u in page_requests(f.read()) if u != "file://" + page]
        os.remove(log)
    return run, urls


def main():
    exe, src = os.path.realpath(sys.argv[1]), sys.argv[2]
    screenshot_copy = sys.argv[3] if len(sys.argv) > 3 else None
    if shutil.which("chromium") is None:
        print("skipped: chromium not found (sudo apt-get install chromium)")
        return 77
    failures = []

    def check(got, want, what):
        if got != want:
            failures.append(f"{what}: got {got!r}, expected {want!r}")

    with tempfile.TemporaryDirectory() as work:
        for name in ("mission.lst", "navmat_p9492.psd", "qualification.psd"):
            shutil.copy(os.path.join(src, "examples", name), work)
        env = dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)
        run = subprocess.run(
            [exe, "--units", "g", "--test-duration", "8h", "--breakpoints", "spec.psd",
             "--damage", "damage.txt", "--ers", "ers.txt", "--report", "report.json",
             "--html", "page.html", "--svg", "chart.svg", "mission.lst", "equivalent.psd"],
            cwd=work, capture_output=True, stdin=subprocess.DEVNULL, env=env)
        check(run.returncode, 0, "status of the examples' run")
        with open(os.path.join(work, "report.json"), encoding="utf-8") as f:
            report = json.load(f)
        page_path = os.path.join(work, "page.html")
        with open(page_path, "rb") as f:
            page = f.read().decode("utf-8")

        # Nothing in the page can fetch anything, and it has no line end to differ by.
        for word in ("<script", "src=", "href=", "url(", "@import", "<link", "\n", "\r"):
            check(word in page, False, f"{word!r} in the page")
        check('<p class="date">2025-12-13 00:00 UTC</p>' in page, True, "the date line")

        page_png = os.path.join(work, "page.png")
        pdf = os.path.join(work, "page.pdf")
        shot, urls = chromium(work, page_path, "--window-size=1000,3000",
                              f"--screenshot={page_png}")
        check(urls, [], "requests from the page (screenshot)")
        check(os.path.exists(page_png) and open(page_png, "rb").read(8) == b"\x89PNG\r\n\x1a\n",
              True, "the screenshot is a PNG: " + shot.stderr.decode(errors="replace")[-300:])
        printed, urls = chromium(work, page_path, "--no-pdf-header-footer",
                                 f"--print-to-pdf={pdf}")
        check(urls, [], "requests from the page (print)")
        pdf_bytes = open(pdf, "rb").read() if os.path.exists(pdf) else b""
        check(pdf_bytes[:5], b"%PDF-", "the printed page is a PDF")
        check(len(re.findall(rb"/Type\s*/Page[^s]", pdf_bytes)) >= 2, True, "PDF pages")
        if screenshot_copy and os.path.exists(page_png):
            shutil.copy(page_png, screenshot_copy)

        dom_run, urls = chromium(work, page_path, "--dump-dom")
        check(urls, [], "requests from the page (document)")
        dom = parsed(dom_run.stdout.decode("utf-8", "replace"))
        check(dom.tags.get("svg", 0), 3, "charts (svg elements) in the document")
        check(dom.tags.get("path", 0) >= 10, True, "lines (path elements) in the charts")
        check(dom.tags.get("script", 0), 0, "scripts")
        check(dom.references, [], "references in the document")

        tables = dom.tables
        heads = tables.get("inputs", [[]])[0]
        inputs = [dict(zip(heads, row)) for row in tables.get("inputs", [])[1:]]
        check(len(inputs), len(report["files"]), "rows of the table of inputs")
        tailoring = report["tailoring"]
        for row, f, d in zip(inputs, report["files"], tailoring["durations"]):
            check(row.get("File"), f["name"], "file name")
            check(int(row.get("List line", 0)), f["list_line"], "list line")
            check(row.get("Duration"), "%g %s" % (d, tailoring["unit"]), "duration")
            check(float(row.get("Time ratio", "nan")), f["time_ratio"], "time ratio")
            check([int(v) for v in row.get("Band (Hz)", "").split(" to ")], f["band"], "band")
            check(int(row.get("Points", 0)), f["points"], "points")
            check(float(row.get("rms (g)", "nan")), float("%.4g" % f["rms"]), "rms")
        settings = dict((r[0], r[1]) for r in tables.get("settings-table", []))
        check(settings.get("Quality factor Q"),
              "%g (damage check; extreme response check, margin %g dB)"
              % (report["options"]["q"], report["ers"]["margin_db"]), "Q and its uses")
        check(settings.get("Durations"), "the list gives time ratios; the test lasts %g %s, "
              "each table its ratio times that" % (tailoring["test"]["value"],
                                                   tailoring["test"]["unit"]), "durations")
        # The ERS summaries against the report's rows: the least and greatest ratio, each
        # at its first f0, as "%.4g".
        for column, tested in ((4, "equivalent"), (5, "breakpoints")):
            rows = [(r[0], r[column]) for r in report["ers"]["rows"] if r[column] is not None]
            least = min(rows, key=lambda r: (r[1], r[0]))
            greatest = min(rows, key=lambda r: (-r[1], r[0]))
            want = ("ERS ratio %s / mission (Q = %g): least %.4g dB at %d Hz, greatest %.4g dB "
                    "at %d Hz" % (tested, report["ers"]["q"], least[1], least[0], greatest[1],
                                  greatest[0]))
            check(want in dom.paragraphs, True, f"ERS summary: {want}")
        result = dict((r[0], r[1]) for r in tables.get("result-table", []))
        check(result.get("Output file"), report["result"]["output"], "output")
        check(result.get("Band"), "%d to %d Hz" % tuple(report["result"]["band"]), "result band")
        check(float(result.get("rms (g)", "nan")), float("%.4g" % report["result"]["rms"]),
              "result rms")
        points = report["breakpoints"]["points"]
        rows = tables.get("breakpoint-table", [])[1:]
        check([int(r[0]) for r in rows], [p[0] for p in points], "breakpoint frequencies")
        for r, p in zip(rows, points):
            # Rounded up to 6 significant digits, as the breakpoint file.
            check(p[1] <= float(r[1]) * (1 + 1e-12) and float(r[1]) < p[1] * (1 + 1e-5), True,
                  f"breakpoint PSD at {p[0]} Hz: {r[1]} for {p[1]}")
        slopes = ["-"] + ["%+.2f" % (10 * math.log10(b[1] / a[1]) / math.log2(b[0] / a[0]))
                          for a, b in zip(points, points[1:])]
        check([r[2] for r in rows], slopes, "slopes")

        # The check itself: a page that fetches an image is caught.
        fetching = os.path.join(work, "fetching.html")
        with open(fetching, "w") as f:
            f.write('<!DOCTYPE html><img src="http://192.0.2.1/x.png"><img src="other.png">')
        _, urls = chromium(work, fetching, "--dump-dom")
        check(urls, ["http://192.0.2.1/x.png"], "requests of a page that fetches")
        check(len(parsed(open(fetching).read()).references), 2, "references of a page that fetches")

        # The FDS synthesis: its lines on the page carry the report's figures.
        subprocess.run([exe, "--synthesis", "fds", "--report", "fds.json", "--html", "fds.html",
                        "mission.lst", "fds.psd"], cwd=work, capture_output=True,
                       stdin=subprocess.DEVNULL, env=env)
        with open(os.path.join(work, "fds.json"), encoding="utf-8") as f:
            synthesis = json.load(f)["synthesis"]
        dom_run, urls = chromium(work, os.path.join(work, "fds.html"), "--dump-dom")
        check(urls, [], "requests from the synthesis' page")
        dom = parsed(dom_run.stdout.decode("utf-8", "replace"))
        opening = "FDS synthesis (Q = %g, b = %g): rms=" % (synthesis["q"],
                                                          synthesis["fatigue_exponent"])
        check(any(p.startswith(opening) for p in dom.paragraphs), True, "the synthesis' line")
        check(any(p.endswith(", %d damage evaluations" % synthesis["evaluations"])
                  for p in dom.paragraphs), True, "the damage evaluations")
        for at_q in synthesis["at_q"]:
            want = ("damage ratio synthesized / mission (Q = %g, b = %g): least %.4g at %d Hz, "
                    "greatest %.4g at %d Hz"
                    % (at_q["q"], synthesis["fatigue_exponent"], at_q["least"][1],
                       at_q["least"][0], at_q["greatest"][1], at_q["greatest"][0]))
            check(any(p.startswith(want) for p in dom.paragraphs), True, want)
        settings = dict((r[0], r[1]) for r in dom.tables.get("settings-table", []))
        check(settings.get("Method", "").startswith("FDS synthesis: "), True, "the method")

        # Names with markup and bytes that are not UTF-8 show as text.
        odd = [b"a<b>&amp;c.psd", b"caf\xe9.psd"]
        for name in odd:
            shutil.copy(os.path.join(src, "examples", "navmat_p9492.psd"),
                        os.path.join(os.fsencode(work), name))
        with open(os.path.join(work, "odd.lst"), "wb") as f:
            f.write(b"".join(name + b" 0.5\n" for name in odd))
        subprocess.run([exe, "--html", "odd.html", "odd.lst", "odd.psd"], cwd=work,
                       capture_output=True, stdin=subprocess.DEVNULL, env=env)
        odd_path = os.path.join(work, "odd.html")
        dom_run, urls = chromium(work, odd_path, "--dump-dom")
        check(urls, [], "requests from the page with odd names")
        dom = parsed(dom_run.stdout.decode("utf-8", "replace"))
        check([r[1] for r in dom.tables.get("inputs", [])[1:]],
              ["a<b>&amp;c.psd", "caf\ufffd.psd"], "names with markup and a byte not UTF-8")
        check(dom.tags.get("b", 0), 0, "elements made from a name")

    for f in failures:
        print("FAIL:", f)
    print(f"html page: {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
