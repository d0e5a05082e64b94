#!/usr/bin/env bash
# Numbers instead of classes: the diabetes data (442 patients, ten
# measurements, the progression of the disease a year later) imported with a
# test part and a validation part, given a network with a linear output,
# trained with early stopping, evaluated in the target's units, applied to
# new patients, and the training plotted per row. Prints each command and
# what it printed: the README's "Numbers: regression" section is this output.
#
#   examples/diabetes/run.sh                  runs here, with the programs of ../../build
#   examples/diabetes/run.sh --update-readme  the same, and puts the output into README.md
#   examples/diabetes/run.sh --check-readme   runs in a scratch folder and fails when the
#                                             output differs from README.md
#
# BUILD=folder takes the programs from another build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
readme=$here/../../README.md
build=$(cd "${BUILD:-$here/../../build}" && pwd)
mode=${1:-}

work=$here
if [ "$mode" = --check-readme ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$here/diabetes.csv" "$here/diabetes.par" "$here/new-patients.csv" "$work/"
fi

# Shows a command as run from this folder after `make`, then runs it.
run() {
  echo "\$ ../../build/$*"
  local program=$1
  shift
  "$build/$program" "$@"
}

transcript() {
  cd "$work"
  run kestran-import diabetes.csv diabetes-train.dat --outputs 1 --test diabetes-test.dat \
    --validation diabetes-val.dat --seed 1
  echo
  run kestran-create diabetes.wgt --layers 10,10,1 --standardize diabetes-train.dat --standardize-targets
  echo
  echo "\$ cat diabetes.par"
  cat diabetes.par
  echo
  echo "\$ ../../build/KESTRAN diabetes.par > diabetes-output.txt 2> diabetes-report.txt"
  "$build/KESTRAN" diabetes.par > diabetes-output.txt 2> diabetes-report.txt
  echo "\$ tail -n 1 diabetes-output.txt"
  tail -n 1 diabetes-output.txt
  echo "\$ sed 's/ after .* s\$//' diabetes-report.txt"
  sed 's/ after .* s$//' diabetes-report.txt
  echo
  run kestran-eval diabetes-trained.wgt diabetes-test.dat
  echo
  echo "\$ cat new-patients.csv"
  cat new-patients.csv
  run kestran-predict diabetes-trained.wgt new-patients.csv new-progression.csv
  echo "\$ cat new-progression.csv"
  cat new-progression.csv
  echo
  run kestran-plot diabetes.par diabetes-progress.svg --title diabetes
}

begin='<!-- diabetes transcript: examples/diabetes/run.sh --update-readme writes it -->'
end='<!-- end of diabetes transcript -->'

case "$mode" in
  "")
    transcript
    ;;
  --update-readme | --check-readme)
    output=$(transcript)
    block=$(printf '%s\n```\n%s\n```\n%s' "$begin" "$output" "$end")
    current=$(awk -v b="$begin" -v e="$end" '$0 == b { p = 1 } p { print } $0 == e { p = 0 }' "$readme")
    if [ "$mode" = --check-readme ]; then
      if [ "$current" != "$block" ]; then
        diff <(echo "$current") <(echo "$block") || true
        echo "README.md does not show what examples/diabetes/run.sh prints;" \
             "run examples/diabetes/run.sh --update-readme" >&2
        exit 1
      fi
      echo "README.md shows what examples/diabetes/run.sh prints"
    else
      python3 - "$readme" "$begin" "$end" "$block" <<'PY'
import sys
path, begin, end, block = sys.argv[1:]
text = open(path).read()
start = text.index(begin)
stop = text.index(end) + len(end)
open(path, "w").write(text[:start] + block + text[stop:])
PY
      echo "$output"
    fi
    ;;
  *)
    echo "Usage: examples/diabetes/run.sh [--update-readme | --check-readme]" >&2
    exit 1
    ;;
esac
