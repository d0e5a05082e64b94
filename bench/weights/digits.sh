#!/usr/bin/env bash
# Class weights on an imbalanced data set: scikit-learn's bundled
# handwritten digits (1797 rows of 8 x 8 pixels, no download), split 70/30
# stratified, with the training rows of one digit cut to a tenth. A
# 64-H-10 network with a softmax output is trained twice from the same start
# weights, without and with kestran-import --class-weight balanced, and both
# are evaluated on the untouched test rows: the recall of the cut digit
# (its test rows recognised) and the balanced accuracy (the mean recall
# over the ten digits).
set -euo pipefail

usage() {
    cat <<'TEXT'
Usage: bench/weights/digits.sh [options]

Options:
  --build DIR      folder of the built programs (default build)
  --digit D        the digit whose training rows are cut to a tenth (default 8)
  --hidden H       hidden neurons (default 32)
  --epochs N       KESTRAN's Epochs (default 100)
  --decay L        KESTRAN's WeightDecay (default 1)
  --seed S         kestran-create --seed and the split (default 1)
  --work DIR       where the files go (default: a new temporary folder)
  --help           this text
TEXT
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=build digit=8 hidden=32 epochs=100 decay=1 seed=1 work=
while [ $# -gt 0 ]; do
    case $1 in
        --build) build=$2; shift 2 ;;
        --digit) digit=$2; shift 2 ;;
        --hidden) hidden=$2; shift 2 ;;
        --epochs) epochs=$2; shift 2 ;;
        --decay) decay=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        --help | -h) usage; exit 0 ;;
        *) echo "digits.sh: unknown option $1 (see --help)" >&2; exit 1 ;;
    esac
done
case $build in /*) ;; *) build=$root/$build ;; esac
python=/usr/bin/python3  # Debian's: it sees python3-sklearn
[ -n "$work" ] || work=$(mktemp -d "${TMPDIR:-/tmp}/kestran-digits-XXXXXX")
mkdir -p "$work"
cd "$work"

"$python" - "$digit" "$seed" <<'PY'
import sys
import numpy as np
from sklearn.datasets import load_digits
from sklearn.model_selection import train_test_split
digit, seed = int(sys.argv[1]), int(sys.argv[2])
x, y = load_digits(return_X_y=True)
x_train, x_test, y_train, y_test = train_test_split(x, y, test_size=0.3, stratify=y,
                                                    random_state=seed)
rows = np.where(y_train == digit)[0]
np.random.RandomState(seed).shuffle(rows)
keep = np.ones(len(y_train), bool)
keep[rows[len(rows) // 10:]] = False
for name, xs, ys in (("train.csv", x_train[keep], y_train[keep]), ("test.csv", x_test, y_test)):
    with open(name, "w") as f:
        f.write(",".join("p%d" % i for i in range(64)) + ",digit\n")
        for row, label in zip(xs, ys):
            f.write(",".join("%d" % v for v in row) + ",%d\n" % label)
print("training rows per digit:", " ".join(str(n) for n in np.bincount(y_train[keep])))
PY

"$build/kestran-import" train.csv train.dat --class digit --class-weight balanced \
    --weights-out weights.txt
"$build/kestran-import" test.csv test.dat --class digit
"$build/kestran-create" net.wgt --layers "64,$hidden,10" --standardize train.dat --output softmax \
    --seed "$seed"
for run in plain weighted; do
    {
        echo "WeightFile : net.wgt"
        echo "TrainingFile : train.dat"
        echo "DestinationFile : $run.wgt"
        echo "ErrorFunction : CrossEntropy"
        echo "Epochs : $epochs"
        echo "Minimizer : LBFGS"
        echo "WeightDecay : $decay"
        [ $run = plain ] || echo "RowWeightFile : weights.txt"
    } >$run.par
    "$build/KESTRAN" $run.par >$run.out 2>$run.err
    echo "$run: $(tail -n 1 $run.out) ($(cat $run.err))"
    "$build/kestran-eval" $run.wgt test.dat >$run.eval
done

# kestran-eval's report: the digit's row of the per-class table (precision,
# recall, f1-score, support) and the balanced accuracy.
printf '%-9s %22s %18s %10s\n' run "recall of digit $digit" "balanced accuracy" accuracy
for run in plain weighted; do
    recall=$(awk -v d="$digit" '$1 == d && NF == 5 { printf "%.2f %%", 100 * $3 }' $run.eval)
    balanced=$(awk '$1 == "balanced" { print $3 " %" }' $run.eval)
    accuracy=$(awk '$1 == "accuracy" { print $2 " %" }' $run.eval)
    printf '%-9s %22s %18s %10s\n' $run "$recall" "$balanced" "$accuracy"
done
echo "files in $work"
