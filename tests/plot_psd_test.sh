#!/usr/bin/env bash
# tools/plot-psd on real corvadel output: the shipped examples, a table whose name and
# line ends are awkward and whose values print with three-digit exponents, and missing
# files. Usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR. Exit 77 (skipped) without gnuplot.
set -uo pipefail

exe=${1:?usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR}
src=${2:?usage: plot_psd_test.sh CORVADEL_EXE SOURCE_DIR}
exe=$(realpath -- "$exe")
plot=$(realpath -- "$src/tools/plot-psd")

if ! command -v gnuplot >/dev/null 2>&1; then
  echo "skipped: gnuplot not found (sudo apt-get install gnuplot-nox)"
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

# Runs corvadel on list $1 with output $2, and sets rms to its "PSDeq rms" value.
run_corvadel() {
  local log status
  log=$(printf '%s\n%s\n' "$1" "$2" | setsid -w "$exe")
  status=$?
  check "$status" 0 "corvadel on $1 exits 0"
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

# The shipped examples, PNG name by default.
run_corvadel mission.lst equivalent.psd
legend=$("$plot" mission.lst equivalent.psd)
check "$?" 0 "plot-psd on the examples exits 0"
check "$(png_size equivalent.psd.png)" "1000 700" "equivalent.psd.png is a 1000x700 PNG"
check "$legend" "navmat_p9492.psd, ratio 0.25
qualification.psd, ratio 0.75
equivalent.psd (equivalent PSD), rms $rms
plot-psd: wrote equivalent.psd.png" "legend names each table with its ratio, and corvadel's PSDeq rms"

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
check "$legend" "$odd, ratio 1
tiny.psd (equivalent PSD), rms $rms
plot-psd: wrote charts/it's a \`chart\`.png" "legend shows the name as written and corvadel's PSDeq rms"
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

check "$(ls -A tmp)" "" "plot-psd leaves no temporary files"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
