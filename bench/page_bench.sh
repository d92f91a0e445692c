#!/usr/bin/env bash
# The test report page at its largest: 100 noisy measured tables of 4,000 points each
# (1 to 2,000 Hz, every point off its neighbour by up to +-20 %), run with every option:
# durations, the free fit with an envelope and a slope limit, the damage and ERS checks,
# the FDS synthesis.
# Prints the page's size and how long headless Chromium takes to load it and lay it out,
# the median of RUNS.
# Usage: bench/page_bench.sh CORVADEL_EXE [RUNS]   (RUNS: default 5)
set -euo pipefail
exe=$(realpath -- "${1:?usage: bench/page_bench.sh CORVADEL_EXE [RUNS]}")
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cd "$work"

python3 - <<'EOF'
import random
rnd = random.Random(29)
with open("list.txt", "w") as lst:
    for i in range(100):
        name = f"measured{i:03d}.psd"
        level = 0.01 * 10 ** rnd.uniform(-1, 1)
        with open(name, "w") as f:
            for j in range(4000):
                hz = 2000.0 ** (j / 3999)
                f.write(f"{hz:.6f}\t{level * 10 ** rnd.uniform(-0.08, 0.08):.6e}\n")
        lst.write(f"{name}\t4.8\n")
EOF

# Each table lasts 4.8 min of an 8 h mission, tested in 8 h.
"$exe" -b 6 --band all --units g --title "100 measured tables" --durations min \
  --test-duration 8h --max-over 3 --breakpoints spec.psd --max-breakpoints 40 --fit free \
  --envelope 1/6 --max-slope 24 --damage damage.txt --q 20 --ers ers.txt --ers-margin 1 \
  --synthesis fds --report report.json --html page.html --svg chart.svg list.txt \
  equivalent.psd > transcript || [ $? -eq 3 ]
printf '<!DOCTYPE html><title>empty</title>' > empty.html
echo "page.html: $(stat -c %s page.html) bytes; chart.svg: $(stat -c %s chart.svg) bytes"

# Opened in a frame of a page that times it (the report page itself has no script): from
# the frame's start to its load event and a forced layout, as Chromium's clock reads it.
cat > timer.html <<'EOF'
<!DOCTYPE html><title>timer</title><pre id="t"></pre><script>
const start = performance.now();
const frame = document.createElement("iframe");
frame.style.width = "1000px";
frame.onload = () => {
  const height = frame.contentDocument.body.offsetHeight;
  document.getElementById("t").textContent =
    "loaded " + ((performance.now() - start) / 1000).toFixed(3) + " s, height " + height;
};
frame.src = location.hash.slice(1);
document.body.appendChild(frame);
</script>
EOF
# Each run prints the load time Chromium's clock reads and the CPU time (user + sys, s) of
# the whole browser, run as one process so that every part of it is counted: the second
# holds on a busy machine, where the first is mostly waiting for a core.
timed() {
  local profile out
  profile=$(mktemp -d)
  out=$( { /usr/bin/time -f "cpu %U %S" chromium --headless --no-sandbox --single-process \
    --disable-gpu --disable-quic --no-first-run --disable-background-networking --disable-component-update \
    --disable-sync --allow-file-access-from-files --user-data-dir="$profile" --dump-dom \
    "file://$work/timer.html#$1" 2>&1 >&3 3>&- | grep '^cpu'; } 3>&1)
  rm -rf -- "$profile"
  echo "$(echo "$out" | grep -o 'loaded [0-9.]* s' | grep -o '[0-9.]*')" \
    "$(echo "$out" | awk '/^cpu/ { print $2 + $3 }')"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
page=$(for _ in $(seq "$runs"); do timed page.html; done)
empty=$(for _ in $(seq "$runs"); do timed empty.html; done)
echo "Chromium, median of $runs: the page loads and lays out in $(cut -d' ' -f1 <<< "$page" | median) s" \
  "(an empty page: $(cut -d' ' -f1 <<< "$empty" | median) s);" \
  "the browser's CPU time $(cut -d' ' -f2 <<< "$page" | median) s" \
  "(an empty page: $(cut -d' ' -f2 <<< "$empty" | median) s); load average $(cut -d' ' -f1 /proc/loadavg)"
