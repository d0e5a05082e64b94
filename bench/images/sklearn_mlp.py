#!/usr/bin/python3
"""The scikit-learn side of the image benchmark.

  sklearn_mlp.py prepare CSV NPZ
      reads a CSV file written by fashion_csv.py (784 pixel columns, then
      the class) and stores it as NPZ: pixels as uint8, classes as int64.
      A separate step, so that the peak memory of the fit below does not
      include the CSV parser.

  sklearn_mlp.py fit TRAIN.npz TEST.npz --hidden H --iterations N
                 --threads T --seed S [--activation sigmoid|relu]
      standardises the inputs as kestran-create --standardize does, trains
      MLPClassifier with L-BFGS for N iterations and prints the fit time,
      the time per iteration and the test accuracy. The last lines are
      key=value pairs for bench/images/run.sh.

The learner is set up to match KESTRAN's run as far as the library allows:
  - one logistic hidden layer (relu with --activation relu, as KESTRAN's
    --hidden relu) and logistic outputs, one per class, trained
    on the cross-entropy summed over the outputs. MLPClassifier picks a
    softmax output for a vector of class labels; given the one-hot matrix
    that KESTRAN trains on, it uses a logistic output per column and the
    binary cross-entropy summed over the columns: KESTRAN's CrossEntropy,
    divided by the number of rows. loss_ times the rows is printed beside
    KESTRAN's final error.
  - alpha=0: no L2 penalty, since the KESTRAN run has no WeightDecay.
  - tol=0: only max_iter ends the fit (a gradient test would stop it
    early), as Epochs ends KESTRAN's run unless it converges.
  - the predicted class is the largest output, as kestran-eval counts it.
It differs in what the library fixes: the start weights (Glorot uniform
from random_state), and the minimiser (SciPy's L-BFGS-B keeping 10
correction pairs).
"""

import argparse
import os
import resource
import sys
import time
import warnings


def prepare(args):
    import numpy as np
    table = np.loadtxt(args.csv, delimiter=",", skiprows=1, dtype=np.int64)
    pixels = table[:, :-1].astype(np.uint8)
    classes = table[:, -1]
    temporary = args.npz + ".part.npz"
    np.savez(temporary, pixels=pixels, classes=classes)
    os.replace(temporary, args.npz)
    print("wrote %s: %d rows, %d inputs" % (args.npz, pixels.shape[0], pixels.shape[1]))


def standardise(train, test):
    """(x - mean) / sd with the training rows' mean and root mean squared
    deviation (the population sd), and sd 1 for a constant column, as
    kestran-create --standardize computes them. In place and in slices of
    rows, so that no temporary as large as the data adds to the peak memory
    measured around the fit. Returns the number of constant columns."""
    import numpy as np
    rows = train.shape[0]
    mean = train.sum(axis=0) / rows
    squares = np.zeros_like(mean)
    for start in range(0, rows, 4096):
        deviation = train[start:start + 4096] - mean
        squares += (deviation * deviation).sum(axis=0)
    sd = np.sqrt(squares / rows)
    constant = int((sd == 0).sum())
    sd[sd == 0] = 1.0
    for data in (train, test):
        data -= mean
        data /= sd
    return constant


def blas_description():
    """Which BLAS numpy runs, with its threads, as far as can be seen."""
    lines = []
    try:
        from threadpoolctl import threadpool_info
        for pool in threadpool_info():
            lines.append("%s %s (%s), %s threads, %s" % (
                pool.get("internal_api"), pool.get("version"), pool.get("architecture"),
                pool.get("num_threads"), pool.get("filepath")))
    except ImportError:
        lines.append("threadpoolctl not importable")
    with open("/proc/self/maps") as maps:  # the shared libraries loaded
        paths = {line.split()[-1] for line in maps if len(line.split()) == 6}
    libraries = sorted(path for path in paths
                       if os.path.basename(path).startswith("lib") and "blas" in path.lower())
    lines.extend("mapped: " + os.path.realpath(path) for path in libraries)
    if any("blas/libblas.so" in line for line in lines) and not any(
            "openblas" in line.lower() or "blis" in line.lower() or "mkl" in line.lower()
            for line in lines):
        lines.append("this is the reference BLAS (one thread, no tuned kernels); "
                     "Debian's libopenblas0-pthread replaces it")
    for name in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
        if name in os.environ:
            lines.append("%s=%s is set" % (name, os.environ[name]))
    return lines


def fit(args):
    import numpy as np
    from sklearn.neural_network import MLPClassifier
    from threadpoolctl import threadpool_limits

    train = np.load(args.train)
    test = np.load(args.test)
    x_train = train["pixels"].astype(np.float64)
    x_test = test["pixels"].astype(np.float64)
    constant = standardise(x_train, x_test)
    y_train, y_test = train["classes"], test["classes"]
    labels = np.unique(y_train)
    one_hot = (y_train[:, None] == labels[None, :]).astype(np.int64)
    print("scikit-learn: %d training rows, %d test rows, %d inputs (%d constant), %d classes"
          % (x_train.shape[0], x_test.shape[0], x_train.shape[1], constant, len(labels)))

    class CountingMLP(MLPClassifier):
        """Counts the evaluations of loss and gradient that L-BFGS asks for."""
        evaluations = 0

        def _loss_grad_lbfgs(self, *a, **k):
            CountingMLP.evaluations += 1
            return super()._loss_grad_lbfgs(*a, **k)

    activation = "logistic" if args.activation == "sigmoid" else args.activation
    model = CountingMLP(hidden_layer_sizes=(args.hidden,), activation=activation,
                        solver="lbfgs", alpha=0.0, tol=0.0, max_iter=args.iterations,
                        random_state=args.seed)
    with threadpool_limits(limits=args.threads):
        for line in blas_description():
            print("  BLAS: " + line)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the iteration limit is the point
            started = time.perf_counter()
            model.fit(x_train, one_hot)
            seconds = time.perf_counter() - started
        probabilities = model.predict_proba(x_test)
    predicted = labels[np.argmax(probabilities, axis=1)]
    correct = int((predicted == y_test).sum())
    iterations = int(model.n_iter_)
    evaluations = CountingMLP.evaluations  # 0 if the library renamed the method
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # KiB on Linux

    print("  fit: %d iterations, %s evaluations of loss and gradient, %.2f s, %.4f s per iteration"
          % (iterations, evaluations or "?", seconds, seconds / max(iterations, 1)))
    print("  training cross-entropy summed over rows and outputs: %g" % (model.loss_ * len(y_train)))
    print("  test accuracy: %.2f %% (%d of %d rows)" % (100.0 * correct / len(y_test), correct,
                                                       len(y_test)))
    print("sklearn_iterations=%d" % iterations)
    print("sklearn_seconds=%.6f" % seconds)
    print("sklearn_correct=%d" % correct)
    print("sklearn_rows=%d" % len(y_test))
    print("sklearn_peak_kib=%d" % peak)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    steps = parser.add_subparsers(dest="step", required=True)
    step = steps.add_parser("prepare", help="CSV to NPZ")
    step.add_argument("csv")
    step.add_argument("npz")
    step = steps.add_parser("fit", help="train and evaluate")
    step.add_argument("train")
    step.add_argument("test")
    step.add_argument("--hidden", type=int, required=True)
    step.add_argument("--iterations", type=int, required=True)
    step.add_argument("--threads", type=int, required=True)
    step.add_argument("--seed", type=int, default=1)
    step.add_argument("--activation", choices=("sigmoid", "relu"), default="sigmoid")
    args = parser.parse_args()
    if args.step == "prepare":
        prepare(args)
    else:
        fit(args)


if __name__ == "__main__":
    sys.exit(main())
