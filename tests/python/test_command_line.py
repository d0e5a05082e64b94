"""The estimators and the command-line programs on the same files: the
same digits from both, networks that go from one to the other."""

import csv
import warnings

import numpy as np
import pytest

import kestran
from conftest import program, run, write_csv


@pytest.fixture(autouse=True)
def no_warnings_of_short_runs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield


@pytest.fixture
def digits_files(digits, tmp_path):
    """The digits as a CSV file and kestran-import's data set of it."""
    X, y = digits
    write_csv(tmp_path / "digits.csv", X.astype(int), y,
              names=["p%d" % i for i in range(X.shape[1])])
    run(program("kestran-import"), "digits.csv", "digits.dat", "--class", "class", cwd=tmp_path)
    return tmp_path


@pytest.mark.parametrize("hidden,output,minimizer,scaled", [("relu", "softmax", "LBFGS", True),
                                                            ("sigmoid", "sigmoid", "BFGS", False)])
def test_same_trained_file_as_the_command_line(digits, digits_files, hidden, output, minimizer,
                                               scaled):
    # The network kestran-create writes, trained by KESTRAN and by fit:
    # the same rows, start weights and settings give the same file, byte for
    # byte (KESTRAN with 2 threads, fit with 1: the thread count changes no
    # digit).
    X, y = digits
    work = digits_files
    create = [program("kestran-create"), "net.wgt", "--layers", "64,12,10", "--seed", "5",
              "--hidden", hidden, "--output", output]
    create += ["--standardize", "digits.dat"] if scaled else ["--data", "digits.dat"]
    run(*create, cwd=work)
    (work / "run.par").write_text(
        "WeightFile : net.wgt\nTrainingFile : digits.dat\nDestinationFile : cli.wgt\n"
        "ErrorFunction : CrossEntropy\nEpochs : 25\nMinimizer : %s\nThreads : 2\n" % minimizer)
    result = run(program("KESTRAN"), "run.par", cwd=work).splitlines()[-1]

    estimator = kestran.load(work / "net.wgt", warm_start=True, max_iter=25, alpha=0.0,
                             solver=minimizer.lower(), threads=1, standardize=False)
    assert list(estimator.classes_) == list(range(10))
    assert estimator.activation == {"relu": "relu", "sigmoid": "logistic"}[hidden]
    estimator.fit(X, y)
    estimator.save(work / "python.wgt")
    assert (work / "python.wgt").read_bytes() == (work / "cli.wgt").read_bytes()
    assert int(result.split()[0]) == estimator.n_iter_
    # The result line shows the final error in six digits; loss_ is it over
    # the rows.
    assert float(result.split()[1]) == pytest.approx(estimator.loss_ * len(y), rel=1e-5)


def predictions_of(path):
    with open(path) as stream:
        table = list(csv.reader(stream))
    return table[0], table[1:]


def test_network_trained_in_python_evaluates_alike_with_kestran_eval(digits, digits_files):
    X, y = digits
    work = digits_files
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(20,), activation="tanh", max_iter=40,
                                      random_state=2).fit(X, y)
    estimator.save(work / "python.wgt")
    report = run(program("kestran-eval"), "python.wgt", "digits.dat", "--predictions",
                 "eval.csv", cwd=work)
    header, rows = predictions_of(work / "eval.csv")
    assert header == [str(c) for c in estimator.classes_] + ["predicted"]
    outputs = np.array([[float(cell) for cell in row[:-1]] for row in rows])
    # The file holds every weight to 15 significant digits: the network
    # kestran-eval reads gives the outputs of the estimator read from the
    # file bit for bit, and those of the one in memory to about as many.
    assert np.array_equal(outputs, kestran.load(work / "python.wgt").predict_proba(X))
    assert np.allclose(outputs, estimator.predict_proba(X), rtol=1e-12, atol=1e-15)
    assert [int(row[-1]) for row in rows] == estimator.predict(X).tolist()
    correct = int((estimator.predict(X) == y).sum())
    assert "(%d of %d rows)" % (correct, len(y)) in report
    # kestran-predict finds the inputs by their names in a CSV file: the
    # estimator fitted without names calls them x0, x1, ...
    write_csv(work / "plain.csv", X.astype(int), y)
    run(program("kestran-predict"), "python.wgt", "plain.csv", "predict.csv", cwd=work)
    header, rows = predictions_of(work / "predict.csv")
    assert header[0] == "prediction"
    assert [int(row[0]) for row in rows] == estimator.predict(X).tolist()


def test_network_trained_by_kestran_predicts_in_python(digits, digits_files):
    X, y = digits
    work = digits_files
    run(program("kestran-create"), "net.wgt", "--layers", "64,10,10", "--standardize",
        "digits.dat", "--output", "softmax", "--seed", "2", cwd=work)
    (work / "run.par").write_text(
        "WeightFile : net.wgt\nTrainingFile : digits.dat\nDestinationFile : cli.wgt\n"
        "ErrorFunction : CrossEntropy\nEpochs : 20\nMinimizer : LBFGS\n")
    run(program("KESTRAN"), "run.par", cwd=work)
    run(program("kestran-eval"), "cli.wgt", "digits.dat", "--predictions", "eval.csv", cwd=work)
    estimator = kestran.load(work / "cli.wgt")
    assert isinstance(estimator, kestran.MLPClassifier)
    assert list(estimator.feature_names_in_) == ["p%d" % i for i in range(64)]
    assert estimator.hidden_layer_sizes == (10,) and estimator.activation == "logistic"
    assert estimator.out_activation_ == "softmax" and estimator.n_iter_ == 0
    _, rows = predictions_of(work / "eval.csv")
    outputs = np.array([[float(cell) for cell in row[:-1]] for row in rows])
    assert np.array_equal(estimator.predict_proba(X), outputs)
    assert [int(row[-1]) for row in rows] == estimator.predict(X).tolist()
    assert [c.shape for c in estimator.coefs_] == [(64, 10), (10, 10)]


def test_regression_network_with_scaled_targets(tmp_path):
    # A network whose targets are scaled (kestran-create
    # --standardize-targets) predicts in the targets' units, and trains on
    # from Python as KESTRAN trains it.
    rng = np.random.RandomState(0)
    X = rng.uniform(-1, 1, size=(80, 2))
    target = 50.0 + 20.0 * np.sin(2 * X[:, 0]) + 5.0 * X[:, 1]
    with open(tmp_path / "wave.csv", "w") as out:
        out.write("a,b,height\n")
        for row, t in zip(X, target):
            out.write("%r,%r,%r\n" % (row[0], row[1], t))
    run(program("kestran-import"), "wave.csv", "wave.dat", "--outputs", "1", cwd=tmp_path)
    run(program("kestran-create"), "net.wgt", "--layers", "2,6,1", "--hidden", "tanh",
        "--standardize", "wave.dat", "--standardize-targets", cwd=tmp_path)
    (tmp_path / "run.par").write_text(
        "WeightFile : net.wgt\nTrainingFile : wave.dat\nDestinationFile : cli.wgt\n"
        "ErrorFunction : MeanSquaredError\nEpochs : 30\n")
    run(program("KESTRAN"), "run.par", cwd=tmp_path)
    estimator = kestran.load(tmp_path / "net.wgt", warm_start=True, max_iter=30, alpha=0.0,
                             solver="bfgs")
    assert isinstance(estimator, kestran.MLPRegressor)
    estimator.fit(X, target)
    estimator.save(tmp_path / "python.wgt")
    assert (tmp_path / "python.wgt").read_bytes() == (tmp_path / "cli.wgt").read_bytes()
    run(program("kestran-predict"), "python.wgt", "wave.csv", "predict.csv", cwd=tmp_path)
    header, rows = predictions_of(tmp_path / "predict.csv")
    assert header == ["height"]
    assert np.array_equal(np.array([float(row[0]) for row in rows]),
                          kestran.load(tmp_path / "python.wgt").predict(X))
    assert estimator.score(X, target) > 0.9


def test_random_state_makes_the_network_of_kestran_create(digits, tmp_path):
    # random_state=S makes the network kestran-create --seed S makes: the
    # same layers, input scaling, start weights and columns, the same file.
    # KESTRAN trains the file's weights, 15 significant digits of those fit
    # starts from: the two trained networks agree to about as many.
    X, y = digits
    write_csv(tmp_path / "digits.csv", X.astype(int), y)
    run(program("kestran-import"), "digits.csv", "digits.dat", "--class", "class", cwd=tmp_path)
    run(program("kestran-create"), "net.wgt", "--layers", "64,12,10", "--hidden", "tanh",
        "--output", "softmax", "--standardize", "digits.dat", "--seed", "11", cwd=tmp_path)
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(12,), activation="tanh", alpha=0.0,
                                      max_iter=15, random_state=11)
    estimator.classes_ = np.unique(y)
    targets = np.eye(10)[y]
    start = estimator._make_network(np.ascontiguousarray(X), targets, None, None, 11)
    assert start.text() == (tmp_path / "net.wgt").read_text()
    (tmp_path / "run.par").write_text(
        "WeightFile : net.wgt\nTrainingFile : digits.dat\nDestinationFile : cli.wgt\n"
        "ErrorFunction : CrossEntropy\nEpochs : 15\nMinimizer : LBFGS\n")
    run(program("KESTRAN"), "run.par", cwd=tmp_path)
    estimator.fit(X, y)
    trained = kestran.load(tmp_path / "cli.wgt")
    assert np.allclose(trained.predict_proba(X), estimator.predict_proba(X), rtol=0, atol=1e-9)


def test_pandas_column_names_travel_to_kestran_predict(digits, digits_files):
    pandas = pytest.importorskip("pandas")
    X, y = digits
    names = ["p%d" % i for i in range(64)]
    frame = pandas.DataFrame(X, columns=names)
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(10,), max_iter=20,
                                      random_state=0).fit(frame, pandas.Series(y, name="class"))
    assert list(estimator.feature_names_in_) == names
    estimator.save(digits_files / "named.wgt")
    # The CSV file holds the same columns; kestran-predict finds them by name.
    run(program("kestran-predict"), "named.wgt", "digits.csv", "predict.csv", cwd=digits_files)
    _, rows = predictions_of(digits_files / "predict.csv")
    read = kestran.load(digits_files / "named.wgt")
    assert list(read.feature_names_in_) == names
    assert [int(row[0]) for row in rows] == read.predict(frame).tolist()
    with pytest.raises(ValueError, match="feature names"):
        estimator.predict(frame[names[::-1]])
