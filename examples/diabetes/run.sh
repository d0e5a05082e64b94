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
build=$(cd "${BUILD:-$here/../../build}" && pwd)
mode=${1:-}

work=$here
if [ "$mode" = --check-readme ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$here/diabetes.csv" "$here/diabetes.par" "$here/new-patients.csv" "$work/"
fi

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

source "$here/../transcript.sh"
readme_transcript diabetes
