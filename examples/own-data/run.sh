#!/usr/bin/env bash
# Your own data, the whole way: Fisher's iris flowers as a CSV file (the
# rows of examples/iris/iris.dat with the species named) are imported with a
# stratified split, given a network that scales its inputs itself, trained,
# evaluated on the rows held out, applied to new flowers, and the training
# plotted. Prints each
# command and what it printed: the README's "Your own data" section is this
# output.
#
#   examples/own-data/run.sh                  runs here, with the programs of ../../build
#   examples/own-data/run.sh --update-readme  the same, and puts the output into README.md
#   examples/own-data/run.sh --check-readme   runs in a scratch folder and fails when the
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
  cp "$here/iris.csv" "$here/iris.par" "$here/new-flowers.csv" "$work/"
fi

transcript() {
  cd "$work"
  run kestran-import iris.csv iris-train.dat --class species --test iris-test.dat --seed 7
  echo
  run kestran-create iris.wgt --layers 4,5,3 --standardize iris-train.dat --seed 3
  echo
  echo "\$ cat iris.par"
  cat iris.par
  echo
  echo "\$ ../../build/KESTRAN iris.par > iris-progress.txt"
  "$build/KESTRAN" iris.par > iris-progress.txt
  echo "\$ tail -n 3 iris-progress.txt"
  tail -n 3 iris-progress.txt
  echo
  run kestran-eval iris-trained.wgt iris-test.dat --predictions iris-predictions.csv
  echo
  echo "\$ head -n 3 iris-predictions.csv"
  head -n 3 iris-predictions.csv
  echo
  echo "\$ cat new-flowers.csv"
  cat new-flowers.csv
  run kestran-predict iris-trained.wgt new-flowers.csv new-flowers-predicted.csv
  echo "\$ cat new-flowers-predicted.csv"
  cat new-flowers-predicted.csv
  echo
  run kestran-plot iris-progress.txt iris-progress.svg --title iris
}

source "$here/../transcript.sh"
readme_transcript own-data
