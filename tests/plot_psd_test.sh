#!/usr/bin/env bash
# tools/plot-psd on real corvadel output: the legend's rms figures against corvadel's
# transcript (the shipped examples, a mix of awkward tables, tables corvadel stops on),
# the axis ranges, a table whose name and line ends are awkward and whose values print
# with three-digit exponents, and missing files. No warnings on standard error.
# Usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR. Exit 77 (skipped) without gnuplot or
# /usr/bin/python3.
set -uo pipefail

exe=${1:?usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR}
src=${2:?usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR}
exe=$(realpath -- "$exe")
plot=$(realpath -- "$src/tools/plot-psd")

if ! command -v gnuplot >/dev/null 2>&1; then
  echo "skipped: gnuplot not found (sudo apt-get install gnuplot-nox)"
  exit 77
fi
if [ ! -x /usr/bin/python3 ]; then
  echo "skipped: /usr/bin/python3 not found (sudo apt-get install python3)"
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

# Runs corvadel on list $1 with output $2, expecting exit status $3 (default 0; 3 when
# it warns); sets rms to its "PSDeq rms" value and the array table_rms to the "rms ="
# values of the tables, in list order.
run_corvadel() {
  local log status
  log=$(printf '%s\n%s\n' "$1" "$2" | setsid -w "$exe")
  status=$?
  check "$status" "${3:-0}" "corvadel on $1 exits ${3:-0}"
  mapfile -t table_rms < <(printf '%s\n' "$log" | sed -n 's/^ rms = *\([^ ]*\) $/\1/p')
  rms=$(printf '%s\n' "$log" | sed -n 's/^ *PSDeq rms= *\([^ ]*\) *$/\1/p')
  [ -n "$rms" ] || check "no PSDeq rms line" "a PSDeq rms line" "corvadel prints its rms"
}

# Prints "WIDTH HEIGHT" from a PNG's header: the signature, then the IHDR chunk whose
# data starts with the width and height as 4-byte big-endian numbers (bytes 16 to 23).
png_size() {
  local b
  b=$(od -An -tu1 -N24 -- "$1" | tr -s ' \n' ' ')
  read -r -a b <<<"$b"
  if [ "${#b[@]}" -ne 24 ] || [ "${b[*]:0:8}" != "137 80 78 71 13 10 26 10" ] ||
    [ "${b[*]:12:4}" != "73 72 68 82" ]; then
    echo "not a PNG"
    return
  fi
  echo "$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19])) $(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))"
}

# The shipped examples, PNG name by default: a 20 to 2,000 Hz mix. The legend's rms
# figures are corvadel's own, and the frequency axis ends where the data does.
run_corvadel mission.lst equivalent.psd
legend=$("$plot" mission.lst equivalent.psd 2>stderr.txt)
check "$?" 0 "plot-psd on the examples exits 0"
check "$(cat stderr.txt)" "" "plot-psd on the examples says nothing on standard error"
check "$(png_size equivalent.psd.png)" "1000 700" "equivalent.psd.png is a 1000x700 PNG"
check "${table_rms[*]}" "6.059 14.14" "corvadel prints the examples' published levels"
check "$legend" "navmat_p9492.psd, ratio 0.25, rms ${table_rms[0]}
qualification.psd, ratio 0.75, rms ${table_rms[1]}
equivalent.psd (equivalent PSD), rms $rms
plot-psd: wrote equivalent.psd.png: 10 to 2000 Hz, PSD 0.005 to 0.2" \
  "legend gives corvadel's rms of each table and of the result; axes fit the data"

# Tables that resample in every way corvadel does: many points at fractional
# frequencies, an rms printed with a three-digit exponent, a band past 2,000 Hz that
# starts below a whole Hz, a band of two whole Hz extrapolated at its start, frequencies
# that do not rise, and numbers as the C library reads them: glued together ("0.01+100"
# is 0.01 then 100), an exponent without digits ("1e" is 1), hexadecimal. Each rms in
# the legend must be the one corvadel prints.
awk 'BEGIN { for (k = 0; k < 300; ++k) printf "%.6g\t%.6g\n", 20.5 * 1.0154 ^ k, 0.01 * (1.5 + sin(k / 7)) }' >dense.psd
printf '20 1e-12\n80 4e-12\n350 4e-12\n2000 7e-13\n' >small.psd
awk 'BEGIN { for (k = 0; k < 15; ++k) printf "%.6g %.6g\n", 5.5 * 1.57 ^ k, 0.002 * 1.3 ^ k }' >wide.psd
printf '20 0.01\n100 0.02\n50 0.03\n1e 0.04\n2000 0.01\n' >unordered.psd
printf '20 0.01+100 0.02\n1000 0.02\n0x7d0 0.005\n' >glued.psd
printf '2.7 0.5\n3.9 2\n' >short.psd
printf 'dense.psd 0.2\nsmall.psd 0.2\nwide.psd 0.2\nshort.psd 0.2\nunordered.psd 0.2\nglued.psd 0.2\n' >mix.lst
run_corvadel mix.lst mix.psd 3  # unordered.psd's frequencies fall; bands reach beyond
check "${#table_rms[@]} ${table_rms[1]}" "6 6.059e-005" "corvadel prints six rms, one with a three-digit exponent"
legend=$("$plot" mix.lst mix.psd mix.png 2>stderr.txt)
check "$?" 0 "plot-psd on the mix exits 0"
check "$(cat stderr.txt)" "" "plot-psd on the mix says nothing on standard error"
check "$legend" "dense.psd, ratio 0.2, rms ${table_rms[0]}
small.psd, ratio 0.2, rms ${table_rms[1]}
wide.psd, ratio 0.2, rms ${table_rms[2]}
short.psd, ratio 0.2, rms ${table_rms[3]}
unordered.psd, ratio 0.2, rms ${table_rms[4]}
glued.psd, ratio 0.2, rms ${table_rms[5]}
mix.psd (equivalent PSD), rms $rms
plot-psd: wrote mix.png: 1 to 5000 Hz, PSD 5e-13 to 5" "legend gives corvadel's rms of every table of the mix"

# One flat table, equal to its result: the PSD axis still has room above and below.
printf '20 0.01\n2000 0.01\n' >flat.psd
printf 'flat.psd 1\n' >flat.lst
run_corvadel flat.lst flat-eq.psd
legend=$("$plot" flat.lst flat-eq.psd 2>stderr.txt)
check "$(cat stderr.txt)" "" "a flat table gives no warning"
check "$(tail -n 1 <<<"$legend")" "plot-psd: wrote flat-eq.psd.png: 10 to 2000 Hz, PSD 0.005 to 0.02" \
  "a flat table lies inside the PSD axis, not on its edge"

# A list and a table saved with a UTF-8 byte order mark, as Notepad may: skipped by both.
printf '\xef\xbb\xbf20 0.01\r\n2000 0.02\r\n' >marked.psd
printf '\xef\xbb\xbfmarked.psd 1\r\n' >marked.lst
run_corvadel marked.lst marked-eq.psd
legend=$("$plot" marked.lst marked-eq.psd 2>stderr.txt)
check "$(head -n 2 <<<"$legend")" "marked.psd, ratio 1, rms ${table_rms[0]}
marked-eq.psd (equivalent PSD), rms $rms" "a byte order mark is skipped in the list and the table"

# Tables corvadel stops on: the legend says what corvadel says instead of a usable rms.
printf '100 0.01\n' >single.psd
printf '20 0.01\n100 0\n2000 0.01\n' >zero.psd
printf '20 0.01\n200000 0.01\n' >far.psd
declare -A said
for t in single zero far; do
  printf '%s.psd 1\n' "$t" >"$t.lst"
  said[$t]=$(printf '%s.lst\nx.psd\n' "$t" | setsid -w "$exe" | grep -o -E 'rms = +[^ ]+ |ar error|frequency error' | tr -s ' ')
done
check "${said[single]}|${said[zero]}|${said[far]}" "rms = 0 |ar error|frequency error" "corvadel stops on each of them"
printf 'single.psd 1\nzero.psd 0.5\nfar.psd 0.5\n' >stops.lst
legend=$("$plot" stops.lst equivalent.psd stops.png 2>stderr.txt)
check "$?" 0 "plot-psd draws tables corvadel stops on"
check "$(head -n 3 <<<"$legend")" "single.psd, ratio 1, rms 0 (Error)
zero.psd, ratio 0.5, no rms (ar error)
far.psd, ratio 0.5, no rms (frequency error)" "legend names why corvadel stops"

# A name made of gnuplot's quote, command and macro characters, CRLF line ends, and
# amplitudes so small that corvadel writes them as 1.2e-005: the chart must still be
# drawn, all rows must count in the rms, and no command in a name may run.
# A command that did run would make the file named by INJECTED (gnuplot's commands
# run in plot-psd's own temporary folder, so the name must be absolute).
export INJECTED=$work/INJECTED
odd="q'\`touch\${IFS}\$INJECTED\`@x;#.psd"
printf '20 1e-5\r\n100 4e-5\r\n1000 4e-5\r\n2000 1e-5\r\n' >"$odd"
printf '%s\t1\r\n' "$odd" >odd.lst
run_corvadel odd.lst tiny.psd
check "$(grep -c 'e-00' tiny.psd)" "$(wc -l <tiny.psd | tr -d ' ')" "every row of tiny.psd has a three-digit exponent"
mkdir charts
legend=$("$plot" odd.lst tiny.psd "charts/it's a \`chart\`.png")
check "$?" 0 "plot-psd with awkward names exits 0"
check "$(png_size "charts/it's a \`chart\`.png")" "1000 700" "the PNG goes to the name given"
check "$legend" "$odd, ratio 1, rms ${table_rms[0]}
tiny.psd (equivalent PSD), rms $rms
plot-psd: wrote charts/it's a \`chart\`.png: 10 to 2000 Hz, PSD 5e-06 to 5e-05" \
  "legend shows the name as written and corvadel's rms"
check "$([ -e "$INJECTED" ] && echo ran || echo none)" none "no command from a file name ran"

# A table named in the list is missing; then the output file is missing.
printf 'navmat_p9492.psd 0.5\nabsent.psd 0.5\n' >missing.lst
err=$("$plot" missing.lst equivalent.psd missing.png 2>&1 >/dev/null)
check "$?" 1 "a missing table gives status 1"
check "$err" "plot-psd: PSD file named in missing.lst not found: absent.psd" "the message names the missing table"
check "$([ -e missing.png ] && echo written || echo none)" none "no PNG is written for a missing table"
err=$("$plot" mission.lst absent-output.psd 2>&1 >/dev/null)
check "$?" 1 "a missing output file gives status 1"
check "$err" "plot-psd: output file not found: absent-output.psd" "the message names the missing output file"
err=$("$plot" mission.lst equivalent.psd no-folder/chart.png 2>&1 >/dev/null)
check "$?" 1 "a PNG that cannot be written gives status 1"
check "$err" "plot-psd: cannot write no-folder/chart.png" "the message names the PNG"

check "$(ls -A tmp)" "" "plot-psd leaves no temporary files"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
