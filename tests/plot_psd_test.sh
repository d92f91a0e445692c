#!/usr/bin/env bash
# tools/plot-psd on reports written here by hand, with their tables beside them: the
# legend and the axis ranges it prints against the report's figures, the units, the
# title's fatigue exponent and band mode, each image format by its first bytes, dense
# and sparse tables and the breakpoint profile's markers (read from the SVG), a gap in
# the result, --damage, --ers, --dir, a missing table, awkward names, usage errors (status 2)
# and failures (status 1). With a corvadel that writes --report, also its real report
# on the shipped examples against its transcript. No temporary files left behind.
# Usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR [PYTHON]: plot-psd runs under PYTHON
# (default /usr/bin/python3, its own first line). Exit 77 (skipped) without gnuplot or
# PYTHON.
set -uo pipefail

exe=${1:?usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR [PYTHON]}
src=${2:?usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR [PYTHON]}
python=${3:-/usr/bin/python3}
exe=$(realpath -- "$exe")
src=$(realpath -- "$src")
plot_psd() { "$python" "$src/tools/plot-psd" "$@"; }
plot=plot_psd

if ! command -v gnuplot >/dev/null 2>&1; then
  echo "skipped: gnuplot not found (Debian: apt-get install gnuplot-nox, as root or with sudo)"
  exit 77
fi
if ! command -v "$python" >/dev/null 2>&1; then
  echo "skipped: $python not found (Debian: apt-get install python3, as root or with sudo)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/plot_psd_test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd "$work" || exit 1
cp "$src"/examples/* .
# plot-psd's own temporary files go here, to check that it leaves none behind.
mkdir tmp
export TMPDIR=$work/tmp

failures=0
check() {
  if [ "$1" = "$2" ]; then
    echo "ok: $3"
  else
    echo "FAIL: $3: got [$1], expected [$2]"
    failures=$((failures + 1))
  fi
}

# The first bytes of a file, as text: the PNG signature, "%PDF-", or "<?xml".
magic() {
  case "$(od -An -c -N5 -- "$1" 2>/dev/null | tr -d ' ')" in
    '211PNG\r') echo png ;;
    %PDF-) echo pdf ;;
    '<?xml') grep -q '<svg' -- "$1" && echo svg || echo xml ;;
    *) echo "neither png, pdf nor svg" ;;
  esac
}

# Prints "WIDTH HEIGHT" from a PNG's header: the IHDR chunk's data starts with the width
# and height as 4-byte big-endian numbers (bytes 16 to 23).
png_size() {
  local b
  b=$(od -An -tu1 -j16 -N8 -- "$1" | tr -s ' \n' ' ')
  read -r -a b <<<"$b"
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3])) $(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

# The lines of curve N (gnuplot's plot N, in plot order) in an SVG that gnuplot wrote.
svg_curve() {
  awk -v id="<g id=\"gnuplot_plot_$2\"" 'index($0, "<g id=\"gnuplot_plot_") { on = index($0, id) > 0 } on' "$1"
}

# The whole grid from $1 to $2 Hz as JSON [Hz, value] pairs, every value $3.
grid() {
  awk -v a="$1" -v b="$2" -v v="$3" 'BEGIN { for (f = a; f <= b; ++f) printf "%s[%d, %s]", (f > a ? ", " : ""), f, v }'
}

# The shipped examples as corvadel reports them (rms at full precision, a result of a
# few grid points): the legend gives each figure with 4 significant digits, as the
# transcript does, and each band; the axes fit the tables' points, which are read from
# their files. The image's name defaults to the report's with .png appended.
cat >basic.json <<'EOF'
{"program": "corvadel", "version": "1.1", "options": {"fatigue_exponent": 4, "band": "last"},
 "list": "mission.lst",
 "files": [
  {"name": "navmat_p9492.psd", "list_line": 1, "time_ratio": 0.25, "points": 4, "band": [20, 2000],
   "rms": 6.0593275000000001, "warnings": []},
  {"name": "qualification.psd", "list_line": 2, "time_ratio": 0.75, "points": 4, "band": [20, 2000],
   "rms": 14.142135623730951, "warnings": []}],
 "warnings": [], "notes": [],
 "result": {"output": "equivalent.psd", "band": [20, 2000], "rms": 13.198765432,
            "psd_eq": [[20, 0.023065], [21, 0.025354], [22, 0.027752]]},
 "failure": null, "exit_status": 0}
EOF
basic_legend="Equivalent PSD of mission.lst
navmat_p9492.psd, ratio 0.25, 20 to 2000 Hz, rms 6.059
qualification.psd, ratio 0.75, 20 to 2000 Hz, rms 14.14
equivalent.psd (equivalent PSD), 20 to 2000 Hz, rms 13.2"
legend=$("$plot" basic.json 2>stderr.txt)
check "$?" 0 "plot-psd on the examples' report exits 0"
check "$(cat stderr.txt)" "" "plot-psd on the examples' report says nothing on standard error"
check "$legend" "$basic_legend
plot-psd: wrote basic.json.png: 10 to 2000 Hz, PSD 0.005 to 0.2" \
  "title, legend and axes from the report and the tables' points"
check "$(magic basic.json.png) $(png_size basic.json.png)" "png 1000 700" "basic.json.png is a 1000x700 PNG"
# Lines of that length would not fit the image's width in two columns.
"$plot" basic.json basic.svg >/dev/null
check "$(grep -B1 -e '<text>[^<]*, ratio ' -e '<text>[^<]*(equivalent PSD)' basic.svg |
  grep -o 'translate([0-9.]*' | sort -u | wc -l)" 1 "the legend stands in one column"

# Each format follows the image's extension, in any case; --units labels the legend's
# rms figures; the tables are found from another folder with --dir.
mkdir elsewhere
legend=$(cd elsewhere && "$plot" --dir .. ../basic.json ../basic.PDF --units g 2>../stderr.txt)
check "$?" 0 "a PDF from another folder with --dir exits 0"
check "$(cat stderr.txt)" "" "with --dir every table is found"
check "$(magic basic.PDF)" pdf "basic.PDF is a PDF"
check "$legend" "Equivalent PSD of mission.lst
navmat_p9492.psd, ratio 0.25, 20 to 2000 Hz, 6.059 g rms
qualification.psd, ratio 0.75, 20 to 2000 Hz, 14.14 g rms
equivalent.psd (equivalent PSD), 20 to 2000 Hz, 13.2 g rms
plot-psd: wrote ../basic.PDF: 10 to 2000 Hz, PSD 0.005 to 0.2" "--units g gives rms figures in g rms"

# A run with every option: b = 6, a band over all tables with a gap in the result (no
# value from 61 to 79 Hz), a breakpoint profile on each side of the gap, warnings, a
# dense table (60 points, then text) before a sparse one whose last point corvadel did
# not read (the report says 4 points), an rms with a three-digit exponent and one that
# is not known. SVG, so that the labels and the curves can be read back.
awk 'BEGIN { for (k = 0; k < 60; ++k) printf "%d\t%s\n", 10 + 10 * k, k % 2 ? "0.002" : "0.001" }' >dense.psd
printf '# end of table\n' >>dense.psd
printf '100 0.01\n150 0.05\n200 0.05\n300 0.01\n400 100\n' >narrow.psd
printf 'narrow.psd 0.5\n' >empty.psd
cat >full.json <<EOF
{"program": "corvadel", "version": "1.1",
 "options": {"fatigue_exponent": 6, "band": "all", "tolerance_db": 0.5},
 "list": "folder/full.lst",
 "files": [
  {"name": "dense.psd", "list_line": 1, "time_ratio": 1e-05, "points": 60, "band": [10, 600],
   "rms": 6.0593e-05, "warnings": []},
  {"name": "narrow.psd", "list_line": 2, "time_ratio": 2, "points": 4, "band": [100, 300],
   "rms": 0.5, "warnings": [{"kind": "a", "line": 3, "message": "warning: a"},
                            {"kind": "b", "line": 4, "message": "warning: b"}]},
  {"name": "empty.psd", "list_line": 3, "time_ratio": "inf", "points": 0, "band": null,
   "rms": null, "warnings": []}],
 "warnings": [{"kind": "gap", "line": 0, "message": "warning: no value from 61 to 79 Hz"}],
 "notes": [],
 "result": {"output": "full.psd", "band": [20, 120], "rms": 1.23456,
            "psd_eq": [$(grid 20 60 0.01), $(grid 80 120 0.02)]},
 "breakpoints": {"file": "profile.psd", "tolerance_db": 0.5,
                 "points": [[20, 0.01], [60, 0.01], [80, 0.02], [120, 0.02]],
                 "max_excess_db": 0, "rms": 1.23456, "rms_excess_percent": 0.04},
 "failure": null, "exit_status": 3}
EOF
legend=$("$plot" full.json full.svg --units 'm/s²' 2>stderr.txt)
check "$?" 0 "plot-psd on a report with every option exits 0"
check "$(cat stderr.txt)" "plot-psd: empty.psd has no point to draw" "a table corvadel read no point of is named"
title="Equivalent PSD of full.lst (fatigue exponent b = 6; band of all tables)"
check "$legend" "$title
dense.psd, ratio 1e-05, 10 to 600 Hz, 6.059e-005 m/s² rms
narrow.psd, ratio 2, 100 to 300 Hz, 0.5 m/s² rms, 2 warnings
empty.psd, ratio inf, no rms (nothing to draw)
full.psd (equivalent PSD), 20 to 120 Hz, 1.235 m/s² rms, 1 warning
profile.psd (breakpoint profile, 4 points within 0.5 dB), 1.235 m/s² rms (+0.0 %)
plot-psd: wrote full.svg: 10 to 1000 Hz, PSD 0.0005 to 0.1" \
  "title with b and the band mode; legend with bands, warnings and the profile"
check "$(magic full.svg)" svg "full.svg is an SVG"
check "$(grep -c -F -e "<text>$title</text>" -e '<text>PSD ((m/s²)²/Hz)</text>' \
  -e '<text>dense.psd, ratio 1e-05, 10 to 600 Hz, 6.059e-005 m/s² rms</text>' full.svg)" 3 \
  "the SVG holds the title, the PSD axis's label with the units and the legend"
# Curves in plot order: dense.psd 1, narrow.psd 2, empty.psd 3 (legend only), the
# equivalent PSD 4 and 5 (one line each side of the gap), the profile 6 and 7.
check "$(svg_curve full.svg 1 | grep -c -e dasharray -e gpPt)" 0 "the dense table is a solid line without markers"
check "$(svg_curve full.svg 2 | grep -c gpPt) $(svg_curve full.svg 2 | grep -c dasharray)" "5 1" \
  "the sparse table is dashed, with a marker at each point and one in the legend"
check "$(svg_curve full.svg 8 | wc -l) $(svg_curve full.svg 7 | grep -c gpPt)" "0 2" \
  "the equivalent PSD and the profile are not drawn across the gap"
check "$(svg_curve full.svg 6 | grep -c gpPt)" 3 "the profile has a marker at each breakpoint"

# The damage ratio against f0, with a line at 1: b = 8, Q and the share of the mission
# outside the band in the title, the least and greatest ratio of the result and of the
# profile in the legend; a ratio that is not a number is left out.
rows=$(awk 'BEGIN {
  for (f = 20; f <= 40; ++f) {
    r = f == 25 ? 1.2 : f == 40 ? 0.9 : 1
    printf "%s[%d, 2e-3, 2e-3, %s, %s]", (f > 20 ? ", " : ""), f, f == 30 ? "\"nan\"" : r, f == 31 ? "null" : r + 0.1
  } }')
cat >damage.json <<EOF
{"program": "corvadel", "version": "1.1", "options": {"fatigue_exponent": 8, "band": "last", "q": 10},
 "list": "mission.lst", "files": [], "warnings": [], "notes": [],
 "result": {"output": "equivalent.psd", "band": [20, 40], "rms": 1, "psd_eq": [$(grid 20 40 1)]},
 "breakpoints": {"file": "profile.psd", "tolerance_db": 0.5, "points": [[20, 1], [40, 1]]},
 "damage": {"file": "damage.txt", "q": 10, "fatigue_exponent": 8, "outside_share": 0.0321,
            "rows": [$rows],
            "extremes": {"least": [40, 0.9], "greatest": [25, 1.2]},
            "profile_extremes": {"least": [40, 1], "greatest": [25, 1.3]}},
 "failure": null, "exit_status": 0}
EOF
legend=$("$plot" damage.json --damage 2>stderr.txt)
check "$?" 0 "plot-psd --damage exits 0"
check "$(cat stderr.txt)" "" "plot-psd --damage says nothing on standard error"
check "$legend" "Fatigue damage ratio of mission.lst (Q = 10; fatigue exponent b = 8)
3.21 % of the mission's mean square lies outside the output band and is not tested
equivalent.psd / mission: least 0.9 at 40 Hz, greatest 1.2 at 25 Hz
profile.psd (breakpoint profile) / mission: least 1 at 40 Hz, greatest 1.3 at 25 Hz
plot-psd: wrote damage.json.damage.png: 10 to 50 Hz, ratio 0.8 to 1.4" "the damage ratios and their axes"
check "$(magic damage.json.damage.png)" png "the damage chart is a PNG, named after the report"
"$plot" --damage damage.json damage.svg >/dev/null
check "$(grep -c '<g id="gnuplot_plot_' damage.svg)" 4 "each ratio is drawn as two lines, apart where it is not known"
check "$(grep -c "stroke='rgb(112, 112, 112)' stroke-dasharray='[0-9.,]*'  d='M[0-9.]*,\([0-9.]*\) L[0-9.]*,\1  '" damage.svg)" 1 \
  "a dashed grey line across the chart marks ratio 1"
# A report of an earlier build, without the least and greatest ratios: the legend names the
# curves alone and says why.
sed -e 's/"extremes": {[^}]*}/"other": 1/' -e 's/"profile_extremes": {[^}]*}/"other": 2/' \
  damage.json >earlier.json
legend=$("$plot" earlier.json --damage earlier.png 2>stderr.txt)
check "$? $(sed -n 3,4p <<<"$legend")" "0 equivalent.psd / mission
profile.psd (breakpoint profile) / mission" "a report without the ratios' figures is drawn without them"
check "$(cat stderr.txt)" "plot-psd: the report has no least and greatest ratio (extremes): the legend leaves them out
plot-psd: the report has no least and greatest ratio (profile_extremes): the legend leaves them out" \
  "plot-psd says the figures are missing"
err=$("$plot" --damage basic.json nodamage.png 2>&1 >/dev/null)
check "$? $err" "1 plot-psd: the report has no damage table: run corvadel with --damage FILE" \
  "--damage on a report without damage rows fails"

# The extreme response ratio in dB against f0, with a line at 0 dB and the margin's lines
# at +-1.5 dB; rows not computed (null) are left out.
rows=$(awk 'BEGIN {
  for (f = 20; f <= 40; ++f) {
    r = f == 25 ? 2.5 : f == 40 ? -0.5 : 0
    printf "%s[%d, 1, \"a.psd\", 1, %s, %s]", (f > 20 ? ", " : ""), f, f == 30 ? "null" : r, r - 0.25
  } }')
cat >ers.json <<EOF
{"program": "corvadel", "version": "1.1", "options": {"fatigue_exponent": 4, "band": "last", "q": 10},
 "list": "mission.lst", "files": [], "warnings": [], "notes": [],
 "result": {"output": "equivalent.psd", "band": [20, 40], "rms": 1, "psd_eq": [$(grid 20 40 1)]},
 "breakpoints": {"file": "profile.psd", "tolerance_db": 0.5, "points": [[20, 1], [40, 1]]},
 "tailoring": {"unit": "h", "durations": [8], "mission": 8, "test": {"value": 8, "unit": "h", "seconds": 28800}},
 "ers": {"file": "ers.txt", "q": 10, "margin_db": 1.5, "rows": [$rows],
         "extremes": {"least": [40, -0.5], "greatest": [25, 2.5]},
         "profile_extremes": {"least": [40, -0.75], "greatest": [25, 2.25]}},
 "failure": null, "exit_status": 0}
EOF
legend=$("$plot" ers.json --ers 2>stderr.txt)
check "$?" 0 "plot-psd --ers exits 0"
check "$(cat stderr.txt)" "" "plot-psd --ers says nothing on standard error"
check "$legend" "Extreme response ratio of mission.lst (Q = 10; test 8 h)
margin: 1.5 dB either way
equivalent.psd / mission: least -0.5 dB at 40 Hz, greatest 2.5 dB at 25 Hz
profile.psd (breakpoint profile) / mission: least -0.75 dB at 40 Hz, greatest 2.25 dB at 25 Hz
plot-psd: wrote ers.json.ers.png: 10 to 50 Hz, ratio (dB) -2 to 3" "the ERS ratios, the margin and the axes"
check "$(magic ers.json.ers.png)" png "the ERS chart is a PNG, named after the report"
"$plot" --ers ers.json ers.svg >/dev/null
check "$(grep -c '<g id="gnuplot_plot_' ers.svg)" 3 "the result's ratio in two lines apart where it is not computed, the profile's in one"
check "$(grep -c "stroke='rgb(213,  94,   0)' stroke-dasharray='[0-9.,]*'  d='M[0-9.]*,\([0-9.]*\) L[0-9.]*,\1 M[0-9.]*,\([0-9.]*\) L[0-9.]*,\2  '" ers.svg)" 1 \
  "two dotted lines across the chart mark the margin"
err=$("$plot" --ers basic.json noers.png 2>&1 >/dev/null)
check "$? $err" "1 plot-psd: the report has no extreme response table: run corvadel with --ers FILE" \
  "--ers on a report without ERS rows fails"

# A table that is not there is still in the legend, with the report's figures; a name
# made of gnuplot's quote, command and macro characters is drawn, and no command in it
# runs (a command that did run would make the file named by INJECTED: gnuplot's
# commands run in plot-psd's own temporary folder, so the name must be absolute).
export INJECTED=$work/INJECTED
odd="q'\`touch\${IFS}\$INJECTED\`@x;#.psd"
cp navmat_p9492.psd "$odd"
sed -e "s/qualification.psd/absent.psd/" -e "s/navmat_p9492.psd/$odd/" basic.json >odd.json
mkdir charts
legend=$("$plot" odd.json "charts/it's a \`chart\`.png" 2>stderr.txt)
check "$?" 3 "plot-psd with a missing table and awkward names exits 3: the chart lacks a table"
check "$(cat stderr.txt)" "plot-psd: absent.psd not found: it is not drawn
plot-psd: 1 of the tables not drawn: the chart is not complete" "the missing table is named"
check "$legend" "Equivalent PSD of mission.lst
$odd, ratio 0.25, 20 to 2000 Hz, rms 6.059
absent.psd, ratio 0.75, 20 to 2000 Hz, rms 14.14 (not drawn: not found)
equivalent.psd (equivalent PSD), 20 to 2000 Hz, rms 13.2
plot-psd: wrote charts/it's a \`chart\`.png: 10 to 2000 Hz, PSD 0.005 to 0.05" \
  "legend keeps the missing table; axes fit what is drawn"
check "$(magic "charts/it's a \`chart\`.png")" png "the image goes to the name given"

# A run that failed after forming its result: drawn, with a note.
sed 's/"failure": null, "exit_status": 0/"failure": "error: cannot write", "exit_status": 1/' basic.json >late.json
legend=$("$plot" late.json late.png 2>stderr.txt)
check "$? $(cat stderr.txt)" "0 plot-psd: the run failed after forming its result: error: cannot write" \
  "a run that failed after its result is drawn, with a note"
check "$legend" "$basic_legend
plot-psd: wrote late.png: 10 to 2000 Hz, PSD 0.005 to 0.2" "its legend is the result's"
check "$([ -e "$INJECTED" ] && echo ran || echo none)" none "no command from a file name ran"

# Usage errors: status 2, the message and the usage on standard error, nothing written.
usage="Usage: tools/plot-psd [--units NAME] [--damage | --ers] [--dir DIR] [-h | --help] [--] REPORT [IMAGE]"
while IFS='|' read -r args message; do
  read -r -a argv <<<"$args"
  out=$("$plot" "${argv[@]}" 2>stderr.txt)
  check "$? [$out] $(cat stderr.txt)" "2 [] plot-psd: $message
$usage" "usage error: plot-psd $args"
done <<'EOF'
|the report's name is missing
--damage|the report's name is missing
--ers --damage basic.json|--damage and --ers exclude each other
--bogus basic.json|unknown option '--bogus'
basic.json a.png b.png|one name too many: 'b.png'
basic.json --units|option '--units' needs a value
--units= basic.json|the units' name must not be empty
basic.json --dir|option '--dir' needs a value
basic.json chart.jpg|the image's name must end in .png, .svg or .pdf: 'chart.jpg'
basic.json chart|the image's name must end in .png, .svg or .pdf: 'chart'
EOF
check "$(ls a.png b.png chart.jpg 2>/dev/null)" "" "no image is written on a usage error"
check "$("$plot" -- --help.json 2>&1 >/dev/null)" "plot-psd: report not found: --help.json" "-- ends the options"
check "$("$plot" --help | head -n 1)" "$usage" "--help prints the usage"

# Failures: status 1, one message on standard error and nothing on standard output.
printf '{"program": "corvadel", "result": null, "failure": "error: x.psd: the rms is not a number"}\n' >failed.json
printf '{"program": "corvadel",\n "files": [}\n' >broken.json
printf '{"program": "other"}\n' >other.json
while IFS='|' read -r args message; do
  read -r -a argv <<<"$args"
  out=$("$plot" "${argv[@]}" 2>stderr.txt)
  check "$? [$out] $(cat stderr.txt)" "1 [] plot-psd: $message" "failure: plot-psd $args"
done <<'EOF'
absent.json|report not found: absent.json
tmp|the report is a folder, not a file: tmp
broken.json|broken.json is not a corvadel report: not JSON (line 2, column 12: Expecting value)
other.json|other.json is not a corvadel report: no "program": "corvadel"
failed.json|the report has no result to draw: the run failed: error: x.psd: the rms is not a number
--dir nowhere basic.json|not a folder: nowhere
basic.json no-folder/chart.png|cannot write no-folder/chart.png
EOF

# corvadel's own report of the shipped examples, once it writes one: the legend's rms
# figures are those of its transcript.
if grep -q -- --report <<<"$("$exe" --help 2>/dev/null)"; then
  log=$(setsid -w "$exe" --report real.json mission.lst real.psd </dev/null)
  check "$?" 0 "corvadel --report on the examples exits 0"
  mapfile -t table_rms < <(printf '%s\n' "$log" | sed -n 's/^ rms = *\([^ ]*\) $/\1/p')
  rms=$(printf '%s\n' "$log" | sed -n 's/^ *PSDeq rms= *\([^ ]*\) *$/\1/p')
  legend=$("$plot" real.json real.png 2>stderr.txt)
  check "$?" 0 "plot-psd on corvadel's report exits 0"
  check "$(cat stderr.txt)" "" "plot-psd on corvadel's report says nothing on standard error"
  check "$legend" "Equivalent PSD of mission.lst
navmat_p9492.psd, ratio 0.25, 20 to 2000 Hz, rms ${table_rms[0]:-}
qualification.psd, ratio 0.75, 20 to 2000 Hz, rms ${table_rms[1]:-}
real.psd (equivalent PSD), 20 to 2000 Hz, rms $rms
plot-psd: wrote real.png: 10 to 2000 Hz, PSD 0.005 to 0.2" "legend of corvadel's report against its transcript"
  # From another folder, without --dir: the tables are found in the folder the report
  # records; where one is not there either, the chart is written without it, status 3.
  check "$(cd elsewhere && "$plot" ../real.json far.png 2>&1 >/dev/null; echo "status $?")" "status 0" \
    "the tables are found from the folder the report records"
  mv qualification.psd qualification.away
  check "$(cd elsewhere && "$plot" ../real.json far.png 2>&1 >/dev/null; echo "status $?")" \
    "plot-psd: qualification.psd not found: it is not drawn
plot-psd: 1 of the tables not drawn: the chart is not complete
status 3" "a table gone from the recorded folder is left out, status 3"
  mv qualification.away qualification.psd
  # The damage and ERS legends give the least and greatest ratios the transcript prints.
  log=$(setsid -w "$exe" --report checks.json --breakpoints spec.psd --damage damage.txt \
    --test-duration 1h --ers ers.txt mission.lst checks.psd </dev/null)
  check "$?" 0 "corvadel --damage --ers on the examples exits 0"
  for chart in damage ers; do
    legend=$("$plot" "--$chart" checks.json 2>stderr.txt)
    check "$?" 0 "plot-psd --$chart on corvadel's report exits 0"
    check "$(cat stderr.txt)" "" "plot-psd --$chart on corvadel's report says nothing on standard error"
    title=$([ "$chart" = damage ] && echo "damage ratio" || echo "ERS ratio")
    printed=$(printf '%s\n' "$log" | sed -n "s|^ $title equivalent / mission ([^)]*): \(.*\) \$|checks.psd / mission: \1|p
s|^ $title breakpoints / mission ([^)]*): \(.*\) \$|spec.psd (breakpoint profile) / mission: \1|p")
    check "$(printf '%s\n' "$legend" | grep ' / mission: ')" "$printed" \
      "plot-psd --$chart: the ratios' figures are the transcript's"
  done
else
  echo "skipped: the check on corvadel's own report ($exe has no --report)"
fi

# corvadel's own chart (--svg), converted as it is by rsvg-convert.
if command -v rsvg-convert >/dev/null 2>&1; then
  setsid -w "$exe" --units g --svg own.svg mission.lst own.psd </dev/null >/dev/null
  for image in own.png own.pdf; do
    out=$("$plot" own.svg "$image" 2>stderr.txt)
    check "$? [$out] $(cat stderr.txt)" "0 [plot-psd: wrote $image from own.svg] " \
      "corvadel's chart to $image"
  done
  check "$(magic own.png) $(png_size own.png)" "png 1320 828" "own.png: the chart at 1.5 times its size"
  check "$(magic own.pdf)" pdf "own.pdf is a PDF"
  cp own.psd table.svg
  out=$("$plot" table.svg own.png 2>stderr.txt)
  check "$? $(cat stderr.txt)" "1 plot-psd: table.svg is not a chart corvadel drew with --svg" \
    "a file named .svg that is no chart of corvadel's"
  out=$("$plot" --damage own.svg x.png 2>stderr.txt)
  check "$? $(head -n 1 stderr.txt)" "2 plot-psd: a chart corvadel drew (--svg) is converted as it is: --units, --damage and --dir apply to a report" "--damage with a chart"
else
  echo "skipped: corvadel's own chart (rsvg-convert not found: sudo apt-get install librsvg2-bin)"
fi

check "$(ls -A tmp)" "" "plot-psd leaves no temporary files"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
