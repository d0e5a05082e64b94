"""Ctrl-C during fit, in a child process: training stops after the current
iteration, the estimator keeps the network reached, KeyboardInterrupt is
raised, and Python's own handling of Ctrl-C comes back."""

import signal
import subprocess
import textwrap

CHILD = textwrap.dedent("""
    import os, signal, time
    import numpy as np
    import kestran
    from sklearn.datasets import load_digits
    from sklearn.utils.validation import check_is_fitted
    X, y = load_digits(return_X_y=True)
    X, y = np.repeat(X, 10, axis=0), np.repeat(y, 10)
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(200,), max_iter=100000,
                                      verbose=True, random_state=0, threads=1)
    try:
        estimator.fit(X, y)
        print("not interrupted")
    except KeyboardInterrupt:
        check_is_fitted(estimator)
        print("interrupted", estimator.n_iter_, len(estimator.loss_curve_),
              estimator.stop_reason_, estimator.score(X, y) > 0.5, sep="|", flush=True)
    print("handler restored", signal.getsignal(signal.SIGINT) is signal.default_int_handler)
    try:
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(5)
        print("no KeyboardInterrupt")
    except KeyboardInterrupt:
        print("KeyboardInterrupt as before")
""")


def test_ctrl_c_stops_fit_after_the_current_iteration(python):
    child = subprocess.Popen([python, "-c", CHILD], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    seen = []
    for line in child.stderr:
        seen.append(line)
        if line.startswith("Iteration 2:"):
            child.send_signal(signal.SIGINT)
            break
    rest = child.stderr.read()
    out = child.stdout.read()
    assert child.wait(timeout=120) == 0, out + "".join(seen) + rest
    lines = out.splitlines()
    word, iterations, curve, reason, fitted = lines[0].split("|")
    assert word == "interrupted" and iterations == curve and reason == "interrupted"
    # The signal came during iteration 3 (or, on a slow machine, still
    # after iteration 2's line): that iteration was finished, no other.
    assert int(iterations) in (2, 3)
    assert fitted == "True"
    assert "Stopping after the current iteration" in rest
    progress = [line for line in (seen + rest.splitlines(True)) if line.startswith("Iteration")]
    assert len(progress) == int(iterations)
    assert lines[1:] == ["handler restored True", "KeyboardInterrupt as before"]
