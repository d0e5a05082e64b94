#!/usr/bin/env bash
# The same bits on every machine: runs the cross-check trainings (the
# networks of tests/crosscheck with the sound arithmetic and with
# "Compatibility : Legacy", also on the per-row evaluator and on two
# threads) and the README walk-throughs (examples/own-data/run.sh,
# examples/diabetes/run.sh,
# examples/classes/run.sh) with two builds, and compares what they print on
# standard output and every file they write, byte for byte. The reports on
# standard error and the progress files are compared with their timings
# taken out.
#
#   tests/crosscheck/compare_builds.sh REFERENCE OTHER [--emulator "COMMAND ..."]
#                                     [--env NAME=VALUE]... [--probe PROGRAM]
#
# REFERENCE and OTHER are build folders holding KESTRAN and the five
# companion programs. OTHER's programs run under the emulator given (for a
# build for another processor, e.g. "qemu-aarch64 -L /usr/aarch64-linux-gnu")
# and with the environment variables given (e.g.
# GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA). With --probe, PROGRAM (the
# build's libm_probe) must print something else with OTHER's environment
# than without it, or the environment changed nothing and the comparison
# would prove nothing. Prints one line per case and exits with status 1 when
# any differs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

die() { echo "compare_builds.sh: $*" >&2; exit 2; }
[ $# -ge 2 ] || die "usage: compare_builds.sh REFERENCE OTHER [--emulator \"COMMAND ...\"] [--env NAME=VALUE]..."
reference=$(cd "$1" && pwd) || die "no build folder $1"
other=$(cd "$2" && pwd) || die "no build folder $2"
shift 2
emulator=()
environment=()
probe=""
while [ $# -gt 0 ]; do
    case $1 in
        --probe) [ $# -ge 2 ] || die "--probe needs a program"; probe=$2; shift 2 ;;
        --emulator) [ $# -ge 2 ] || die "--emulator needs a command"; read -r -a emulator <<< "$2"; shift 2 ;;
        --env) [ $# -ge 2 ] || die "--env needs NAME=VALUE"; environment+=("$2"); shift 2 ;;
        *) die "unknown argument $1" ;;
    esac
done

if [ -n "$probe" ]; then
    [ -x "$probe" ] || die "no probe program $probe"
    plain=$("$probe")
    changed=$(env "${environment[@]}" "$probe")
    if [ "$plain" = "$changed" ]; then
        echo "the environment ${environment[*]} changes nothing the C library computes here:"
        echo "the comparison would prove nothing"
        exit 1
    fi
    echo "probe: the C library's exp, log and tanh give other bits with ${environment[*]}"
fi

programs=(KESTRAN kestran-import kestran-create kestran-eval kestran-plot kestran-predict)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One folder of wrappers per side, so that both run their programs alike.
wrappers() {  # folder build [env and emulator words...]
    local folder=$1 build=$2
    shift 2
    mkdir -p "$folder"
    for program in "${programs[@]}"; do
        [ -x "$build/$program" ] || die "$build/$program is missing"
        {
            echo '#!/bin/sh'
            printf 'exec'
            printf ' %q' env "$@" "$build/$program"
            echo ' "$@"'
        } > "$folder/$program"
        chmod +x "$folder/$program"
    done
}
wrappers "$work/reference-bin" "$reference"
wrappers "$work/other-bin" "$other" "${environment[@]}" "${emulator[@]}"

failures=0
report() {  # case-name differences
    if [ -z "$2" ]; then
        echo "same       $1"
    else
        echo "DIFFERENT  $1: $2"
        failures=$((failures + 1))
    fi
}

# A file with its timings taken out: the " after X s" of a report, the
# "seconds" column of a progress file, the time in the remark of a kept
# network or a checkpoint.
untimed() {  # file
    case $1 in
        *stderr.txt | *-report.txt) sed -E 's/ after [0-9.]+ s$//' "$1" ;;
        *.wgt) sed -E '1s/, written [0-9: -]+ UTC \*\/$/ *\//' "$1" ;;
        *progress.csv) awk -F, -v OFS=, 'NR == 1 { drop = $NF == "seconds" } { if (drop) NF--; print }' "$1" ;;
    esac
}

# The differences between the two sides' folders: every file byte for byte,
# those with timings (reports, progress files) without them.
differences() {  # folder-a folder-b
    local a=$1 b=$2 list=""
    while IFS= read -r file; do
        if [ ! -e "$b/$file" ]; then
            list="$list $file(missing)"
        elif [[ $file == *stderr.txt || $file == *-report.txt || $file == *progress.csv ||
                $file == *.wgt ]]; then
            cmp -s <(untimed "$a/$file") <(untimed "$b/$file") || list="$list $file"
        else
            cmp -s "$a/$file" "$b/$file" || list="$list $file"
        fi
    done < <(cd "$a" && find . -type f | sort)
    [ "$(cd "$a" && find . -type f | wc -l)" = "$(cd "$b" && find . -type f | wc -l)" ] ||
        list="$list (other files)"
    echo "$list"
}

# A training run: network, data set, error function, epochs, and extra
# lines for the parameter file.
train() {  # name network data error-function epochs [parameter lines]
    local name=$1 network=$2 data=$3 errors=$4 epochs=$5 extra=${6:-}
    for side in reference other; do
        local folder=$work/train/$name/$side
        mkdir -p "$folder"
        printf 'WeightFile : %s\nTrainingFile : %s\nErrorFunction : %s\nEpochs : %d\nDestinationFile : trained.wgt\n%b' \
            "$network" "$data" "$errors" "$epochs" "$extra" > "$folder/run.par"
        local status=0
        (cd "$folder" && "$work/$side-bin/KESTRAN" run.par > stdout.txt 2> stderr.txt) || status=$?
        echo "$status" > "$folder/status.txt"
    done
    report "training $name" "$(differences "$work/train/$name/reference" "$work/train/$name/other")"
}

examples=$root/examples
skip=$here/skip.wgt
iris=$examples/iris/iris.dat
cases=(
    "xor|$examples/xor/xor.wgt|$examples/xor/xor.dat|MeanSquaredError|500"
    "iris|$examples/iris/iris.wgt|$iris|CrossEntropy|200"
    "sine|$examples/regression/sine.wgt|$examples/regression/sine.dat|MeanSquaredError|300"
    "skip|$skip|$iris|CrossEntropy|60"
    "skip_mse|$skip|$iris|MeanSquaredError|60"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name network data errors epochs <<< "$entry"
    train "$name" "$network" "$data" "$errors" "$epochs"
    train "${name}_legacy" "$network" "$data" "$errors" "$epochs" 'Compatibility : Legacy\n'
done
train "iris_per_row" "$examples/iris/iris.wgt" "$iris" CrossEntropy 200 'Evaluator : PerRow\n'
train "sine_two_threads" "$examples/regression/sine.wgt" "$examples/regression/sine.dat" \
    MeanSquaredError 300 'Threads : 2\n'

# The walk-throughs, each in a copy of the examples folder: their transcripts
# and every file they leave.
for walk in own-data classes diabetes; do
    for side in reference other; do
        mkdir -p "$work/walk/$walk/$side"
        cp -R "$examples" "$work/walk/$walk/$side/examples"
        BUILD=$work/$side-bin bash "$work/walk/$walk/$side/examples/$walk/run.sh" \
            > "$work/walk/$walk/$side/transcript.txt" 2> "$work/walk/$walk/$side/stderr.txt" ||
            echo "exit $?" >> "$work/walk/$walk/$side/transcript.txt"
    done
    report "walk-through $walk" "$(differences "$work/walk/$walk/reference" "$work/walk/$walk/other")"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures cases differ"
    exit 1
fi
echo "every case the same"
