#!/usr/bin/env bash
# The FDS synthesis's cost on the full-size case: CPU time (user + system, which a machine
# shared with other work disturbs far less than wall time) of a plain run and of one with
# --synthesis fds, each the median of RUNS runs, interleaved, and their ratio (goal: at most
# 5). Uses bench/run.py's build (build-bench) and inputs (bench/data/full); run
# `python3 bench/run.py --cases full --runs 1` once first to make both.
# usage: bash bench/synthesis.sh [RUNS] [OPTIONS ...]   (OPTIONS go to both runs, e.g. -b 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$root/build-bench/corvadel
data=$root/bench/data/full
runs=${1:-5}
shift || true
[ -x "$program" ] && [ -f "$data/list.txt" ] || {
    echo "bench/synthesis.sh: run python3 bench/run.py --cases full --runs 1 first" >&2
    exit 2
}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpu() {  # CPU seconds of one run with the options given
    /usr/bin/time -f "%U %S" -o "$out/time" "$program" "$@" list.txt "$out/out.txt" \
        >"$out/transcript" </dev/null || [ $? -eq 3 ]
    tail -n 1 "$out/time" | awk '{ printf "%.3f\n", $1 + $2 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cd "$data"
plain=() fds=()
for ((i = 0; i < runs; i++)); do
    plain+=("$(cpu "$@")")
    fds+=("$(cpu --synthesis fds "$@")")
done
p=$(printf '%s\n' "${plain[@]}" | median)
f=$(printf '%s\n' "${fds[@]}" | median)
grep -A1 "FDS synthesis" "$out/transcript" | sed 's/^/  /'
awk -v p="$p" -v f="$f" 'BEGIN { printf "CPU s: plain %.3f, --synthesis fds %.3f: %.2f times (goal: at most 5)\n", p, f, f / p }'
