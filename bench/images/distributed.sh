#!/usr/bin/env bash
# Per-iteration time of training 784-H-10 on the Fashion-MNIST rows of the
# image benchmark (run.sh) with the rows shared among processes: one
# process of one thread, two processes of one thread each (mpirun, the MPI
# flavour in build-mpi/), and one process of two threads, all with
# Summation : Tree; and what Tree costs against Sequential in one process.
# Prints each time, the ratios and the bytes process 0 sent per iteration.
# Needs the network and data set files that run.sh writes (it runs run.sh
# without scikit-learn when they are missing) and `make mpi`.
set -euo pipefail

usage() {
    cat <<'TEXT'
Usage: bench/images/distributed.sh [--build DIR] [--mpi-build DIR] [--hidden H]
                                   [--epochs N] [--cache DIR]
  --build DIR      the plain build (default build)
  --mpi-build DIR  the MPI flavour (default build-mpi; make mpi builds it)
  --hidden H       hidden neurons (default 100)
  --epochs N       iterations of each run (default 10)
  --cache DIR      the image benchmark's cache (default
                   ${XDG_CACHE_HOME:-$HOME/.cache}/kestran-bench)
TEXT
}

root=$(cd "$(dirname "$0")/../.." && pwd)
build=build
mpi_build=build-mpi
hidden=100
epochs=10
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kestran-bench
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --mpi-build) mpi_build=$2; shift 2 ;;
        --hidden) hidden=$2; shift 2 ;;
        --epochs) epochs=$2; shift 2 ;;
        --cache) cache=$2; shift 2 ;;
        --help) usage; exit 0 ;;
        *) usage >&2; exit 1 ;;
    esac
done
case $build in /*) ;; *) build=$root/$build ;; esac
case $mpi_build in /*) ;; *) mpi_build=$root/$mpi_build ;; esac
[ -x "$mpi_build/KESTRAN" ] || { echo "no $mpi_build/KESTRAN: run make mpi first" >&2; exit 1; }

work=$cache/images/runs/h$hidden-e30-r6000-t2-s1-LBFGS
if [ ! -s "$work/train.dat" ] || [ ! -s "$work/net.wgt" ]; then
    "$root/bench/images/run.sh" --build "$build" --hidden "$hidden" --epochs 30 --no-sklearn \
        --cache "$cache"
fi
cd "$work"

# run NAME PROCESSES THREADS SUMMATION: seconds per iteration on stdout; the
# bytes line of standard error in NAME.bytes.
run() {
    local name=$1 processes=$2 threads=$3 summation=$4
    cat >"$name.par" <<PAR
WeightFile : net.wgt TrainingFile : train.dat DestinationFile : $name.wgt
ErrorFunction : CrossEntropy Epochs : $epochs Minimizer : LBFGS
Threads : $threads Summation : $summation
PAR
    if [ "$processes" = 1 ]; then
        "$build/KESTRAN" "$name.par" >"$name.out" 2>"$name.err"
    else
        mpirun --oversubscribe --allow-run-as-root --bind-to none -np "$processes" \
            "$mpi_build/KESTRAN" "$name.par" >"$name.out" 2>"$name.err"
    fi
    local seconds iterations
    seconds=$(sed -n 's/^Stopped: .* after \([0-9.]*\) s$/\1/p' "$name.err")
    iterations=$(tail -1 "$name.out" | cut -d' ' -f1)
    grep 'processes; process 0 sent' "$name.err" >"$name.bytes" || true
    awk -v s="$seconds" -v n="$iterations" 'BEGIN { printf "%.3f", s / n }'
}

echo "== 784-$hidden-10 on $(sed -n 's/.*\[Rows = \([0-9]*\)\].*/\1/p' train.dat | head -1) rows, $epochs iterations of LBFGS each"
one=$(run one-process 1 1 Tree)
two=$(run two-processes 2 1 Tree)
threads=$(run two-threads 1 2 Tree)
sequential=$(run sequential 1 1 Sequential)
cmp -s one-process.out two-processes.out && same=identical || same=DIFFERENT
cmp -s one-process.wgt two-processes.wgt || same=DIFFERENT
printf '%-44s %8s s per iteration\n' "1 process, 1 thread, Tree" "$one"
printf '%-44s %8s s per iteration  (%s)\n' "2 processes of 1 thread, Tree" "$two" "$(cat two-processes.bytes)"
printf '%-44s %8s s per iteration\n' "1 process, 2 threads, Tree" "$threads"
printf '%-44s %8s s per iteration\n' "1 process, 1 thread, Sequential" "$sequential"
awk -v a="$one" -v b="$two" -v c="$threads" -v d="$sequential" 'BEGIN {
    printf "2 processes against 1:        %.2fx faster\n", a / b
    printf "2 threads against 1:          %.2fx faster\n", a / c
    printf "Tree against Sequential:      %+.1f %% time\n", 100 * (a / d - 1)
}'
echo "2 processes against 1 process: output and trained network $same"
