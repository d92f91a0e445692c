#!/usr/bin/env python3
"""corvadel benchmark: wall time and peak memory of whole runs.

For each case, corvadel runs in the case's folder with "list.txt" and "out.txt" piped
on standard input, in a session of its own (no controlling terminal, so the closing
key wait returns at once). The same run is timed for two peers on the same files:
  - parse_floor (bench/parse_floor.cpp): reads every listed file and converts its
    numbers, nothing else: the least a run can cost;
  - the numpy script bench/peer_numpy.py under /usr/bin/python3: the same job
    as an engineer would script it (it writes out-numpy.txt).
Each program gets one untimed warm-up run (file cache, exit status, log), then --runs
timed runs (more for short cases: about two seconds of corvadel's time, at most 51),
interleaved so that machine noise hits all three alike. Every run goes
through bench/measure, which forks the program, waits for it with wait4 and reports its
wall time and ru_maxrss: started straight from this interpreter, a program would be
charged with the interpreter's own memory. Reported: median wall time, and the largest
peak resident memory seen, in MB of 10^6 bytes.
"Time per grid point" is the wall time beyond that of a run on an empty list (process
start and prompts), divided by the number of 1 Hz grid points the run resamples (files x
band size). It still carries costs that do not grow with the tables (opening 19 files,
writing the 2,001-row output), which weigh most on the smallest case. Whether the cost
grows linearly is read from the marginal time per grid point between successive cases
of the scaling series, (t2 - t1) / (points2 - points1), which leaves every fixed cost
out: it should stay flat. The raw figure, start-up included, is shown too.

Inputs are generated once into bench/data/ by bench/make_data.py and reused.
The targets it prints are goals to read off, not pass/fail checks: it only reports.

--with "OPTIONS" (repeatable) also times corvadel with those options on every case, and
reports each one's cost over the plain run, e.g.
  --with "--report r.json" --with "--breakpoints b.txt --report r.json"

usage: python3 bench/run.py [--runs N] [--cases a,b] [--no-build] [--with OPTIONS ...]
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
DATA = ROOT / "bench" / "data"
BUILD = ROOT / "build-bench"
MEASURE = BUILD / "bench" / "measure"
SCRIPTS = ROOT / "bench"
PEER_PYTHON = "/usr/bin/python3"

# name: (label, (files, points, fmax) for make_data.py, or None for the shipped examples)
CASES = {
    "empty": ("empty list", ()),
    "typical": ("typical", None),
    "measured": ("measured-like", (20, 20_000, 10_000)),
    "full": ("full-size", (19, 200_000, 199_999)),
    "capacity": ("capacity", (100, 200_000, 199_999)),
    "scale-2k": ("scaling 2k", (19, 2_000, 1_999)),
    "scale-20k": ("scaling 20k", (19, 20_000, 19_999)),
    "glued-1m": ("glued 1 MB", ("glued", 1_000_000)),
    "glued-10m": ("glued 10 MB", ("glued", 10_000_000)),
}
# Numbers glued by '+' with no white space ("%lf %lf" reads 1+1 as a point): one table,
# one run without white space. Each number carries 24 zeros, so that 10 MB stay below
# 200,000 points and are read whole; time per byte should not grow with the run.
GLUED_NUMBER = "1." + "0" * 24 + "+"
SCALING = ["scale-2k", "scale-20k", "full"]
# full: within 2 MB of the 12.4 MB of the serial program (before the second table read ahead).
RSS_LIMIT_MB = {"typical": 5, "full": 14.4, "capacity": 32}


def note(text):
    print(text, file=sys.stderr, flush=True)


def build():
    note("building corvadel and the bench helpers (Release) in build-bench ...")
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DCORVADEL_TESTS=OFF", "-DCORVADEL_BENCH=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j2",
                    "--target", "corvadel", "parse_floor", "measure"],
                   check=True, stdout=subprocess.DEVNULL)


def prepare(name):
    """Makes the case's folder if it is missing or was made with other sizes."""
    folder = DATA / name
    params = CASES[name][1]
    if params == ():
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "list.txt").write_text("")
        return folder, 0.0
    if params is None:
        folder.mkdir(parents=True, exist_ok=True)
        examples = ROOT / "examples"
        shutil.copyfile(examples / "mission.lst", folder / "list.txt")
        for psd in (folder / "list.txt").read_text().split()[0::2]:
            shutil.copyfile(examples / psd, folder / psd)
        return folder, 0.0
    if params[0] == "glued":
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "list.txt").write_text("glued.psd 1\n")
        count = params[1] // len(GLUED_NUMBER) // 2 * 2  # whole points
        (folder / "glued.psd").write_text((GLUED_NUMBER * count)[:-1] + "\n")
        return folder, 0.0
    # Written only after make_data.py has finished, so a cut-off generation is redone.
    marker = folder / "made-with.txt"
    wanted = " ".join(map(str, params))
    if marker.exists() and marker.read_text().strip() == wanted:
        return folder, 0.0
    note(f"generating {name}: {params[0]} files x {params[1]} points up to {params[2]} Hz ...")
    shutil.rmtree(folder, ignore_errors=True)
    start = time.perf_counter()
    subprocess.run([sys.executable, SCRIPTS / "make_data.py", folder, *map(str, params)],
                   check=True)
    marker.write_text(wanted + "\n")
    return folder, time.perf_counter() - start


def grid_points(folder):
    """Files x band size: the 1 Hz points a run resamples. A table's band runs from the
    whole Hz of its first frequency to the whole Hz of its last one."""
    tokens = (folder / "list.txt").read_text().split()
    if tokens[0::2] == ["glued.psd"]:
        return 1  # every frequency is 1 Hz
    total = 0
    for name in tokens[0::2]:
        with open(folder / name, "rb") as fh:
            first = float(fh.readline().split()[0])
            fh.seek(max(0, fh.seek(0, os.SEEK_END) - 256))
            last = float(fh.read().strip().split(b"\n")[-1].split()[0])
        total += int(last) - int(first) + 1
    return total


def run_once(cmd, folder, out, answers):
    """One run under bench/measure: (wall seconds, peak RSS in KiB). Exits the benchmark
    on a failed run."""
    report = folder / "measure-report.txt"
    child = subprocess.Popen([str(MEASURE), str(report), *cmd], cwd=folder,
                             stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True)
    try:
        child.stdin.write(answers)
        child.stdin.close()
    except BrokenPipeError:
        pass  # it ended before reading: the exit status tells why
    if child.wait() != 0:
        sys.exit(f"bench/measure failed in {folder}")
    wall, peak, status = report.read_text().split()
    # 3: the result is written, with warnings (the generated tables reach beyond 2,000 Hz).
    if status not in ("0", "3"):
        log = getattr(out, "name", None)
        sys.exit(f"{cmd[-1]} failed in {folder} with status {status}"
                 + (f"; see {log}" if log else ""))
    return float(wall), int(peak)


def measure(programs, folder, runs):
    """Median wall time and peak RSS (KiB, largest seen) of each program, by name."""
    times = {name: [] for name in programs}
    rss = dict.fromkeys(programs, 0)
    warm = {}
    for name, cmd in programs.items():
        with open(folder / f"{name}.log", "wb") as log:
            # warm-up, kept out of the figures
            warm[name] = run_once(cmd, folder, log, answers(name))[0]
    # Short cases get more runs (up to about two seconds of corvadel's time, at most 51), so
    # that a burst of other work on the machine does not move their median.
    runs = max(runs, min(51, int(2.0 / max(warm["corvadel"], 1e-3))) | 1)
    for _ in range(runs):
        for name, cmd in programs.items():
            wall, peak = run_once(cmd, folder, subprocess.DEVNULL, answers(name))
            times[name].append(wall)
            rss[name] = max(rss[name], peak)
    return {name: (statistics.median(times[name]), rss[name]) for name in programs}


def answers(name):
    """The two names typed at the prompts; each program writes its own output file."""
    return f"list.txt\n{'out' if name == 'corvadel' else 'out-' + name}.txt\n".encode()


def peer_available():
    if not Path(PEER_PYTHON).exists():
        return False
    return subprocess.run([PEER_PYTHON, "-c", "import numpy"],
                          stderr=subprocess.DEVNULL).returncode == 0


def mb(kib):
    return kib * 1024 / 1e6


def verdict(ok):
    return "met" if ok else "not met"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=5, help="timed runs per program (default 5)")
    parser.add_argument("--cases", default=",".join(CASES),
                        help="comma-separated, from: " + ", ".join(CASES))
    parser.add_argument("--no-build", action="store_true", help="use the binaries in build-bench")
    parser.add_argument("--with", dest="variants", action="append", default=[],
                        metavar="OPTIONS", help="also time corvadel with these options")
    args = parser.parse_args()
    cases = [c.strip() for c in args.cases.split(",") if c.strip()]
    unknown = [c for c in cases if c not in CASES]
    if unknown or args.runs < 1:
        parser.error(f"unknown case {unknown}" if unknown else "--runs must be at least 1")

    started = time.perf_counter()
    load_before = os.getloadavg()[0]  # other work on the machine skews every figure
    if not args.no_build:
        build()
    corvadel = BUILD / "corvadel"
    floor = BUILD / "bench" / "parse_floor"
    for binary in (corvadel, floor, MEASURE):
        if not binary.exists():
            sys.exit(f"missing {binary}: run without --no-build")
    with_peer = peer_available()

    generation = 0.0
    folders = {}
    for name in cases:
        folders[name], seconds = prepare(name)
        generation += seconds

    results = {}
    for name in cases:
        programs = {"corvadel": [str(corvadel)], "floor": [str(floor)]}
        for index, variant in enumerate(args.variants):
            programs[f"with-{index + 1}"] = [str(corvadel), *shlex.split(variant)]
        # numpy's text reader cannot split numbers glued by '+': no peer for those cases.
        if with_peer and not name.startswith("glued"):
            programs["numpy"] = [PEER_PYTHON, str(SCRIPTS / "peer_numpy.py")]
        note(f"running {name} ({args.runs} runs each of {', '.join(programs)}) ...")
        results[name] = measure(programs, folders[name], args.runs)
        results[name]["points"] = grid_points(folders[name])
    total = time.perf_counter() - started

    print(f"\n### corvadel benchmark: median of at least {args.runs} runs\n")
    print("| case | files × points | grid points | corvadel (s) | peak RSS (MB) "
          "| floor (s) | numpy (s) | numpy RSS (MB) |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for name in cases:
        r = results[name]
        label, params = CASES[name]
        size = ("0" if params == () else "2 × 4 (examples)" if params is None
                else f"1 × {params[1] // len(GLUED_NUMBER) // 2:,}" if params[0] == "glued"
                else f"{params[0]} × {params[1]:,}")
        peer = (f"{r['numpy'][0]:.4f} | {mb(r['numpy'][1]):.1f}" if "numpy" in r else "– | –")
        print(f"| {label} | {size} | {r['points']:,} | {r['corvadel'][0]:.4f} "
              f"| {mb(r['corvadel'][1]):.2f} | {r['floor'][0]:.4f} | {peer} |")

    if args.variants:
        print("\n| case | options | corvadel with them (s) | over the plain run |")
        print("|---|---|---:|---:|")
        for name in cases:
            plain = results[name]["corvadel"][0]
            for index, variant in enumerate(args.variants):
                seconds = results[name][f"with-{index + 1}"][0]
                print(f"| {CASES[name][0]} | `{variant}` | {seconds:.4f} "
                      f"| {(seconds / plain - 1) * 100:+.1f} % |")

    scaling = [c for c in SCALING if c in results]
    start_up = results["empty"]["corvadel"][0] if "empty" in results else None

    def per_point(name):
        r = results[name]
        return (r["corvadel"][0] - start_up) / r["points"]

    def marginal_cost(smaller, larger):
        a, b = results[smaller], results[larger]
        return (b["corvadel"][0] - a["corvadel"][0]) / (b["points"] - a["points"])

    if scaling:
        print("\n| scaling case | grid points | marginal time per grid point from the "
              "case above (ns) | time per grid point beyond start-up (ns) "
              "| raw: wall time per grid point (ns) |")
        print("|---|---:|---:|---:|---:|")
        for index, name in enumerate(scaling):
            r = results[name]
            beyond = f"{per_point(name) * 1e9:.2f}" if start_up is not None else "–"
            marginal = f"{marginal_cost(scaling[index - 1], name) * 1e9:.2f}" if index else "–"
            print(f"| {CASES[name][0]} | {r['points']:,} | {marginal} | {beyond} "
                  f"| {r['corvadel'][0] / r['points'] * 1e9:.2f} |")

    glued = [c for c in ("glued-1m", "glued-10m") if c in results]
    if glued:
        print("\n| glued case | bytes | corvadel (s) | time per byte beyond start-up (ns) |")
        print("|---|---:|---:|---:|")
        for name in glued:
            size = (folders[name] / "glued.psd").stat().st_size
            seconds = results[name]["corvadel"][0]
            beyond = f"{(seconds - start_up) / size * 1e9:.2f}" if start_up is not None else "–"
            print(f"| {CASES[name][0]} | {size:,} | {seconds:.4f} | {beyond} |")

    print("\n| target | value | goal | status |")
    print("|---|---:|---|---|")
    if "full" in results:
        r = results["full"]
        if with_peer:
            ratio = r["numpy"][0] / r["corvadel"][0]
            print(f"| numpy time / corvadel time, full-size | {ratio:.2f} | ≥ 5 "
                  f"| {verdict(ratio >= 5)} |")
        else:
            print("| numpy time / corvadel time, full-size | – | ≥ 5 | not run |")
        ratio = r["corvadel"][0] / r["floor"][0]
        print(f"| corvadel time / floor time, full-size | {ratio:.2f} | ≤ 0.85 "
              f"| {verdict(ratio <= 0.85)} |")
        for index, variant in enumerate(args.variants):
            if variant.split()[:1] == ["--damage"]:
                ratio = r[f"with-{index + 1}"][0] / r["corvadel"][0]
                print(f"| `{variant}` time / plain time, full-size | {ratio:.2f} | ≤ 1.35 "
                      f"| {verdict(ratio <= 1.35)} |")
    if len(scaling) == len(SCALING):
        costs = [marginal_cost(a, b) for a, b in zip(SCALING, SCALING[1:])]
        ratio = max(costs) / min(costs)
        print(f"| marginal time per grid point, max / min over the scaling series "
              f"| {ratio:.2f} | ≤ 1.5 | {verdict(ratio <= 1.5)} |")
    for name, limit in RSS_LIMIT_MB.items():
        if name in results:
            peak = mb(results[name]["corvadel"][1])
            print(f"| peak RSS, {CASES[name][0]} | {peak:.2f} MB | ≤ {limit} MB "
                  f"| {verdict(peak <= limit)} |")

    print()
    if not with_peer:
        print(f"numpy peer skipped: {PEER_PYTHON} cannot import numpy "
              "(Debian package python3-numpy).")
    print(f"input generation {generation:.0f} s (0 when reused); "
          f"whole bench {total:.0f} s, generation included; "
          f"1-minute load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after "
          f"({os.cpu_count()} CPUs).")


if __name__ == "__main__":
    main()
