#!/usr/bin/env bash
# Times tools/plot-psd on the measured-like case: 20 tables of 20,000 points from 1 to
# 10,000 Hz (bench/make_data.py, into bench/data/plot-20x20k/), drawn from the report of
# corvadel's run on them. Goal: under 2 s a chart. Prints the median and the fastest of
# RUNS runs (default 5) and the load average, which tells how quiet the machine was.
# usage: bash bench/plot_bench.sh [RUNS [CORVADEL]]
# CORVADEL defaults to build-bench/corvadel, built (Release) when missing. A corvadel
# without --report gets its report written here, from its output file and the tables'
# first and last frequencies: the same drawing work, with rms figures the chart does not
# need to be right.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
exe=$(realpath -m -- "${2:-$root/build-bench/corvadel}")
data=$root/bench/data/plot-20x20k

if [ ! -x "$exe" ]; then
  echo "building corvadel (Release) in build-bench ..." >&2
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DCORVADEL_TESTS=OFF >/dev/null
  cmake --build "$root/build-bench" -j2 --target corvadel >/dev/null
fi
if [ ! -s "$data/out.txt" ]; then
  python3 "$root/bench/make_data.py" "$data" 20 20000 10000
  rm -f "$data/report.json"
fi
if [ ! -s "$data/report.json" ]; then
  cd "$data"
  if grep -q -- --report <<<"$("$exe" --help)"; then
    "$exe" --report report.json list.txt out.txt >/dev/null
  else
    "$exe" list.txt out.txt >/dev/null
    python3 - <<'EOF'
import json

files = []
for k, line in enumerate(open("list.txt"), 1):
    name, ratio = line.split()
    rows = [l.split() for l in open(name)]
    band = [int(float(rows[0][0])), int(float(rows[-1][0]))]
    files.append({"name": name, "list_line": k, "time_ratio": float(ratio), "points": len(rows),
                  "band": band, "rms": 1.0, "warnings": []})
psd_eq = [[int(f), float(v)] for f, v in (l.split() for l in open("out.txt"))]
report = {"program": "corvadel", "options": {"fatigue_exponent": 4, "band": "last"},
          "list": "list.txt", "files": files, "warnings": [], "notes": [],
          "result": {"output": "out.txt", "band": [psd_eq[0][0], psd_eq[-1][0]], "rms": 1.0,
                     "psd_eq": psd_eq},
          "failure": None, "exit_status": 0}
json.dump(report, open("report.json", "w"))
EOF
  fi
  cd - >/dev/null
fi

cd "$data"
"$root/tools/plot-psd" report.json chart.png >/dev/null  # warm-up: file cache
times=()
for ((i = 0; i < runs; ++i)); do
  start=$(date +%s%N)
  "$root/tools/plot-psd" report.json chart.png >/dev/null
  times+=($((($(date +%s%N) - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
median=$(sed -n "$(((runs + 1) / 2))p" <<<"$sorted")
fastest=$(head -n 1 <<<"$sorted")
printf 'plot-psd, 20 tables x 20,000 points: median %d.%03d s, fastest %d.%03d s of %d runs (goal: under 2 s)\n' \
  $((median / 1000)) $((median % 1000)) $((fastest / 1000)) $((fastest % 1000)) "$runs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "chart: $data/chart.png"
