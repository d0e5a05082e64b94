#!/usr/bin/python3
"""kestran.MLPClassifier beside scikit-learn's MLPClassifier, each fit in a
process of its own (so that its peak memory is its own), on Fashion-MNIST
and on scikit-learn's bundled digits. bench/python/run.sh (make
bench-python) fetches the images and calls this; README.md, section
"Python", says what it prints.

  compare.py --train TRAIN.npz --test TEST.npz [options]
      the whole comparison: a table of fit seconds, iterations, seconds per
      iteration, test accuracy and peak memory of every learner, and the
      ratios kestran / scikit-learn.
  compare.py fit LEARNER DATA [options]
      one fit in this process; prints key=value lines (used by the above).

Both learners get the same settings: hidden_layer_sizes=(H,),
activation="logistic", solver="lbfgs", the same max_iter, random_state,
alpha (scikit-learn's default, 0.0001: it means the same for both) and
threads, and inputs standardised with the training rows' mean and standard
deviation: inside the network for kestran (standardize=True, its default),
by a StandardScaler in a pipeline for scikit-learn. scikit-learn's tol is 0,
so that only max_iter stops its L-BFGS, as it stops KESTRAN's (which also
stops when the error settles to 14 digits). The pixels are given as they
are stored, bytes (uint8), which the scaler turns into a float64 copy and
kestran reads where they are; "kestran, float64 rows" gives kestran that
float64 copy instead, as a user whose rows are already float64 would.
"""

import argparse
import os
import resource
import subprocess
import sys
import time
import warnings

LEARNERS = ["kestran", "kestran-float64", "sklearn"]
NAMES = {"kestran": "kestran.MLPClassifier", "kestran-float64": "kestran, float64 rows",
         "sklearn": "scikit-learn MLPClassifier"}


def load(args):
    """Training and test rows of the data set asked for."""
    import numpy as np
    if args.data == "digits":
        from sklearn.datasets import load_digits
        from sklearn.model_selection import train_test_split
        X, y = load_digits(return_X_y=True)
        return train_test_split(X, y, test_size=0.25, stratify=y, random_state=0)
    train, test = np.load(args.train), np.load(args.test)
    return train["pixels"], test["pixels"], train["classes"], test["classes"]


def fit(args):
    import numpy as np
    X_train, X_test, y_train, y_test = load(args)
    settings = dict(hidden_layer_sizes=(args.hidden,), activation="logistic", solver="lbfgs",
                    max_iter=args.iterations, random_state=args.seed)
    if args.learner.startswith("kestran"):
        import kestran
        if args.learner == "kestran-float64":
            X_train, X_test = X_train.astype(np.float64), X_test.astype(np.float64)
        model = kestran.MLPClassifier(threads=args.threads, **settings)
        limits = None
    else:
        from sklearn.neural_network import MLPClassifier
        from sklearn.pipeline import make_pipeline
        from sklearn.preprocessing import StandardScaler
        from threadpoolctl import threadpool_limits
        model = make_pipeline(StandardScaler(), MLPClassifier(tol=0.0, **settings))
        limits = threadpool_limits(limits=args.threads)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the iteration limit is the point
        started = time.perf_counter()
        model.fit(X_train, y_train)
        seconds = time.perf_counter() - started
    accuracy = model.score(X_test, y_test)
    if limits is not None:
        limits.unregister()
    network = model if args.learner.startswith("kestran") else model[-1]
    print("seconds=%.6f" % seconds)
    print("iterations=%d" % network.n_iter_)
    print("accuracy=%.6f" % accuracy)
    print("peak_kib=%d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


def blas():
    """The BLAS numpy runs, as threadpoolctl sees it."""
    try:
        import importlib
        from threadpoolctl import threadpool_info
        importlib.import_module("numpy")  # loads the BLAS
        pools = ["%s %s" % (pool.get("internal_api"), pool.get("version") or "")
                 for pool in threadpool_info() if pool.get("user_api") == "blas"]
        return ", ".join(pools) or "none found"
    except ImportError:
        return "threadpoolctl not importable"


def compare(args):
    print("Python %s, BLAS: %s" % (sys.version.split()[0], blas()))
    if "reference" in blas() or blas() == "none found":
        print("  (the reference BLAS, one thread and untuned: apt-get install "
              "libopenblas0-pthread for a fair comparison, or run.sh --install)")
    runs = []
    if not args.no_fashion:
        runs.append(("fashion", args.iterations, "Fashion-MNIST, 784-%d-10, %d training rows"))
    if not args.no_digits:
        runs.append(("digits", args.digits_iterations, "digits, 64-%d-10, %d training rows"))
    for data, iterations, title in runs:
        results = {}
        for learner in LEARNERS:
            if data == "digits" and learner == "kestran-float64":
                continue  # the digits are float64 already
            command = [sys.executable, os.path.abspath(__file__), "fit", learner, data,
                       "--train", args.train or "", "--test", args.test or "",
                       "--hidden", str(args.hidden), "--iterations", str(iterations),
                       "--threads", str(args.threads), "--seed", str(args.seed)]
            environment = dict(os.environ, OMP_NUM_THREADS=str(args.threads),
                               OPENBLAS_NUM_THREADS=str(args.threads))
            done = subprocess.run(command, capture_output=True, text=True, env=environment)
            if done.returncode != 0:
                sys.exit("%s on %s failed:\n%s%s" % (learner, data, done.stdout, done.stderr))
            results[learner] = {key: float(value) for key, value in
                                (line.split("=") for line in done.stdout.split())}
        rows = 60000 if data == "fashion" else 1347
        if data == "fashion" and args.rows:
            rows = args.rows * 10
        print()
        print("== " + title % (args.hidden, rows) + ", max_iter=%d, %d threads"
              % (iterations, args.threads))
        line = "%-28s %9s %11s %12s %14s %13s"
        print(line % ("learner", "fit s", "iterations", "s/iteration", "test accuracy",
                      "peak RSS MiB"))
        for learner, r in results.items():
            print(line % (NAMES[learner], "%.3f" % r["seconds"], "%d" % r["iterations"],
                          "%.4f" % (r["seconds"] / max(r["iterations"], 1)),
                          "%.2f %%" % (100 * r["accuracy"]), "%.0f" % (r["peak_kib"] / 1024)))
        k, s = results["kestran"], results["sklearn"]
        print("kestran / scikit-learn: fit time %.2f, seconds per iteration %.2f, peak memory "
              "%.2f, accuracy %+.2f points"
              % (k["seconds"] / s["seconds"],
                 (k["seconds"] / max(k["iterations"], 1)) / (s["seconds"] / max(s["iterations"], 1)),
                 k["peak_kib"] / s["peak_kib"], 100 * (k["accuracy"] - s["accuracy"])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("step", nargs="?", default="compare", choices=["compare", "fit"])
    parser.add_argument("learner", nargs="?", choices=LEARNERS)
    parser.add_argument("data", nargs="?", choices=["fashion", "digits"])
    parser.add_argument("--train", help="Fashion-MNIST training rows (NPZ)")
    parser.add_argument("--test", help="Fashion-MNIST test rows (NPZ)")
    parser.add_argument("--rows", type=int, default=0, help="training rows per class (shown)")
    parser.add_argument("--hidden", type=int, default=100)
    parser.add_argument("--iterations", type=int, default=30, help="max_iter on Fashion-MNIST")
    parser.add_argument("--digits-iterations", type=int, default=200,
                        help="max_iter on the digits")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-fashion", action="store_true")
    parser.add_argument("--no-digits", action="store_true")
    args = parser.parse_args()
    if args.step == "fit":
        if args.learner is None or args.data is None:
            parser.error("fit needs a learner and a data set")
        fit(args)
    else:
        if not args.no_fashion and not (args.train and args.test):
            parser.error("Fashion-MNIST needs --train and --test (or --no-fashion)")
        compare(args)


if __name__ == "__main__":
    main()
