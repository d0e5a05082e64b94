#!/usr/bin/env bash
# kestran.MLPClassifier beside scikit-learn's MLPClassifier in the same run:
# Fashion-MNIST (the image benchmark's download, fetched by it into its
# cache) and scikit-learn's bundled digits. `bench/python/run.sh --help`
# tells the options; README.md, section "Python", tells what it prints.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

usage() {
    cat <<'EOF'
Usage: bench/python/run.sh [options]      (or: make bench-python ARGS="...")

Trains kestran.MLPClassifier and scikit-learn's MLPClassifier with the same
settings (hidden_layer_sizes=(H,), activation="logistic", solver="lbfgs",
the same max_iter, random_state and threads, inputs standardised) on
Fashion-MNIST (60,000 training rows, 10,000 test rows) and on the digits
that come with scikit-learn (1,347 training rows, 450 test rows), each fit
in a process of its own, and prints fit time, iterations, time per
iteration, test accuracy and peak memory of each.

Options:
  --build DIR        the build whose python/ folder holds the package
                     (default build; make python builds it)
  --hidden H         hidden neurons (default 100)
  --iterations N     max_iter on Fashion-MNIST (default 30)
  --digits-iterations N  max_iter on the digits (default 200)
  --threads T        threads of both learners (default 2)
  --rows R           Fashion-MNIST training rows per class, 1 to 6000
                     (default 6000)
  --seed S           random_state of both (default 1)
  --no-fashion       the digits alone (nothing fetched)
  --no-digits        Fashion-MNIST alone
  --cache DIR        the image benchmark's cache (KESTRAN_BENCH_CACHE,
                     default ${XDG_CACHE_HOME:-$HOME/.cache}/kestran-bench)
  --install          first install the missing Debian packages it uses:
                     python3-sklearn, libopenblas0-pthread (needs root)
  --help             this text
EOF
}

build=build
rows=6000
cache=${KESTRAN_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestran-bench}
install=no
fashion=yes
passed=()
die() { echo "run.sh: $*" >&2; exit 1; }
need_value() { [ $# -ge 2 ] || die "$1 needs a value (see --help)"; }
while [ $# -gt 0 ]; do
    case $1 in
        --build) need_value "$@"; build=$2; shift 2 ;;
        --rows) need_value "$@"; rows=$2; shift 2 ;;
        --cache) need_value "$@"; cache=$2; shift 2 ;;
        --hidden | --iterations | --digits-iterations | --threads | --seed)
            need_value "$@"; passed+=("$1" "$2"); shift 2 ;;
        --no-fashion) fashion=no; passed+=("$1"); shift ;;
        --no-digits) passed+=("$1"); shift ;;
        --install) install=yes; shift ;;
        --help | -h) usage; exit 0 ;;
        *) die "unknown option $1 (see --help)" ;;
    esac
done
[[ $rows =~ ^[1-9][0-9]*$ ]] && [ "$rows" -le 6000 ] ||
    die "--rows must lie between 1 and 6000, not '$rows'"

python=/usr/bin/python3  # Debian's: it sees python3-sklearn and python3-numpy
if [ "$install" = yes ]; then
    packages=()
    "$python" -c 'import sklearn' 2>/dev/null || packages+=(python3-sklearn)
    dpkg -s libopenblas0-pthread >/dev/null 2>&1 || packages+=(libopenblas0-pthread)
    if [ ${#packages[@]} -gt 0 ]; then
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}"
    fi
fi
case $build in /*) ;; *) build=$root/$build ;; esac
[ -f "$build/python/kestran/__init__.py" ] || die "$build/python/kestran is missing: run make python"
export PYTHONPATH=$build/python${PYTHONPATH:+:$PYTHONPATH}

data=()
if [ "$fashion" = yes ]; then
    # The image benchmark's download and CSV files, then the same NPZ files
    # its scikit-learn side reads.
    "$root/bench/images/run.sh" --fetch-only --rows "$rows" --cache "$cache" |
        grep -v 'not importable\|apt-get install\|peak memory' || true
    images=$(cd "$cache/images" && pwd)
    for csv in "$images/train-$rows.csv" "$images/test.csv"; do
        npz=${csv%.csv}.npz
        if [ ! -s "$npz" ] || [ "$csv" -nt "$npz" ]; then
            "$python" "$root/bench/images/sklearn_mlp.py" prepare "$csv" "$npz"
        fi
    done
    data=(--train "$images/train-$rows.npz" --test "$images/test.npz" --rows "$rows")
fi
exec "$python" "$here/compare.py" "${data[@]}" "${passed[@]}"
