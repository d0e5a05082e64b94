#!/usr/bin/env bash
# Classes and overfitting: the iris flowers of ../own-data/iris.csv split
# three ways (training, validation, test), a network with a softmax output
# layer trained with early stopping on the validation rows, evaluated on the
# test rows, beside the same network trained until it converges. Prints
# each command and what it printed: the README's "Classes and early
# stopping" section is this output.
#
#   examples/classes/run.sh                  runs here, with the programs of ../../build
#   examples/classes/run.sh --update-readme  the same, and puts the output into README.md
#   examples/classes/run.sh --check-readme   runs in a scratch folder and fails when the
#                                            output differs from README.md
#
# BUILD=folder takes the programs from another build folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD:-$here/../../build}" && pwd)
mode=${1:-}

# The commands name the CSV file as ../own-data/iris.csv: the scratch folder
# has the same two folders.
work=$here
if [ "$mode" = --check-readme ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir "$scratch/own-data" "$scratch/classes"
  cp "$here/../own-data/iris.csv" "$scratch/own-data/"
  cp "$here/iris.par" "$scratch/classes/"
  work=$scratch/classes
fi

transcript() {
  cd "$work"
  echo "\$ awk 'NR == 1 || NR % 5 != 1' ../own-data/iris.csv > iris-fit.csv"
  awk 'NR == 1 || NR % 5 != 1' ../own-data/iris.csv > iris-fit.csv
  echo "\$ awk 'NR == 1 || NR % 5 == 1' ../own-data/iris.csv > iris-val.csv"
  awk 'NR == 1 || NR % 5 == 1' ../own-data/iris.csv > iris-val.csv
  run kestran-import iris-fit.csv iris-train.dat --class species --test iris-test.dat --seed 7
  run kestran-import iris-val.csv iris-val.dat --class species
  echo
  run kestran-create iris.wgt --layers 4,5,3 --standardize iris-train.dat --seed 3 --output softmax
  echo
  echo "\$ cat iris.par"
  cat iris.par
  echo
  echo "\$ ../../build/KESTRAN iris.par > iris-output.txt 2> iris-report.txt"
  "$build/KESTRAN" iris.par > iris-output.txt 2> iris-report.txt
  echo "\$ tail -n 2 iris-output.txt"
  tail -n 2 iris-output.txt
  echo "\$ sed 's/ after .* s\$//' iris-report.txt"
  sed 's/ after .* s$//' iris-report.txt
  echo "\$ cut -d, -f1-3 iris-progress.csv | sed -n '1p;9,13p'"
  cut -d, -f1-3 iris-progress.csv | sed -n '1p;9,13p'
  echo
  run kestran-eval iris-trained.wgt iris-test.dat
  echo
  echo "\$ grep -v -e Validation -e Patience -e Progress iris.par | sed s/trained/long/ > iris-long.par"
  grep -v -e Validation -e Patience -e Progress iris.par | sed s/trained/long/ > iris-long.par
  echo "\$ ../../build/KESTRAN iris-long.par 2> /dev/null | tail -n 1"
  "$build/KESTRAN" iris-long.par 2> /dev/null | tail -n 1
  echo "\$ ../../build/kestran-eval iris-long.wgt iris-test.dat | head -n 4"
  "$build/kestran-eval" iris-long.wgt iris-test.dat | head -n 4
  echo
  run kestran-plot iris.par iris-progress.svg --title iris
}

source "$here/../transcript.sh"
readme_transcript classes
