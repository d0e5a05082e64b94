"""What the estimators accept and what they refuse: every refusal a clear
ValueError (a MemoryError for memory, an OSError for files), never a
crash."""

import warnings

import numpy as np
import pytest
from sklearn.exceptions import ConvergenceWarning

import kestran


@pytest.fixture(autouse=True)
def no_convergence_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        yield


X4 = np.array([[0.0, 1.0], [1.0, 0.0], [1.0, 1.0], [0.0, 0.0]] * 3)
Y4 = np.array([0, 1, 1, 0] * 3)


def small(Estimator, **params):
    return Estimator(hidden_layer_sizes=(3,), max_iter=5, random_state=0, **params)


def with_nan():
    X = X4.copy()
    X[2, 1] = np.nan
    return X


def with_inf():
    X = X4.copy()
    X[0, 0] = np.inf
    return X


@pytest.mark.parametrize("Estimator,X,y,fit_params,match", [
    (kestran.MLPClassifier, with_nan(), Y4, {}, "Input X contains NaN"),
    (kestran.MLPRegressor, with_inf(), Y4 * 1.0, {}, "Input X contains infinity"),
    (kestran.MLPClassifier, X4[:, 0], Y4, {}, "Expected 2D array"),
    (kestran.MLPClassifier, X4.reshape(3, 4, 2), Y4[:3], {}, "dim 3"),
    (kestran.MLPClassifier, X4, Y4[:-1], {}, "inconsistent numbers of samples"),
    (kestran.MLPRegressor, X4[:0], Y4[:0], {}, "0 sample"),
    (kestran.MLPRegressor, X4, np.where(Y4 == 1, np.nan, 0.0), {}, "Input y contains NaN"),
    (kestran.MLPClassifier, X4, np.zeros(12), {}, "at least 2 classes"),
    (kestran.MLPClassifier, X4, Y4 + 0.5, {}, "Unknown label type"),
    (kestran.MLPRegressor, X4, np.array(["a", "b", "c"] * 4), {}, "needs numbers"),
    (kestran.MLPClassifier, X4, Y4, {"sample_weight": np.ones(5)}, "sample_weight"),
    (kestran.MLPRegressor, X4, Y4 * 1.0, {"sample_weight": -np.ones(12)}, "negative"),
    (kestran.MLPRegressor, X4, Y4 * 1.0, {"sample_weight": np.zeros(12)}, "weigh 0"),
    (kestran.MLPClassifier, X4, Y4, {"sample_weight": Y4 * 1.0}, "class"),
    (kestran.MLPClassifier, X4, Y4, {"sample_weight": np.full(12, np.nan)}, "NaN"),
])
def test_bad_data_is_refused(Estimator, X, y, fit_params, match):
    with pytest.raises(ValueError, match=match):
        small(Estimator).fit(X, y, **fit_params)


@pytest.mark.parametrize("params,match", [
    ({"hidden_layer_sizes": (4, 0)}, "hidden_layer_sizes"),
    ({"hidden_layer_sizes": "wide"}, "hidden_layer_sizes"),
    ({"activation": "sigmoid"}, "activation must be one of"),
    ({"solver": "adam"}, "solver must be one of"),
    ({"alpha": -1.0}, "alpha"),
    ({"alpha": np.inf}, "alpha"),
    ({"max_iter": 0}, "max_iter"),
    ({"n_iter_no_change": 0}, "n_iter_no_change"),
    ({"memory": 0}, "memory"),
    ({"threads": 0}, "threads"),
    ({"threads": 1000}, "threads"),
    ({"summation": "pairwise"}, "summation"),
    ({"early_stopping": True, "validation_fraction": 1.5}, "validation_fraction"),
    ({"random_state": -3}, "random_state"),
    ({"class_weight": "even"}, "class_weight"),
])
def test_bad_parameters_are_refused_by_fit(params, match):
    estimator = kestran.MLPClassifier(**params)  # __init__ only stores them
    with pytest.raises(ValueError, match=match):
        estimator.fit(X4, Y4)


def test_predict_checks_the_features(iris):
    X, y = iris
    estimator = small(kestran.MLPClassifier).fit(X, y)
    with pytest.raises(ValueError, match="features"):
        estimator.predict(X[:, :3])
    with pytest.raises(ValueError, match="Input X contains NaN"):
        estimator.predict(np.full((2, 4), np.nan))


def test_warm_start_keeps_the_classes(iris):
    X, y = iris
    estimator = small(kestran.MLPClassifier, warm_start=True).fit(X, y)
    with pytest.raises(ValueError, match="classes"):
        estimator.fit(X, np.where(y == 2, 5, y))
    with pytest.raises(ValueError, match="features"):
        estimator.fit(X[:, :2], y)


def test_rows_of_any_numeric_type_and_order_give_the_same_bits(digits):
    # Pixels 0 to 16 are exact in every type: the engine reads uint8, int64,
    # float32 and bool rows itself and Fortran-ordered or object rows once
    # converted, and trains on the same doubles.
    X, y = digits
    X, y = X[:300], y[:300]
    reference = small(kestran.MLPClassifier).fit(X, y).predict_proba(X)
    for variant in (X.astype(np.uint8), X.astype(np.int64), X.astype(np.float32),
                    np.asfortranarray(X), X.astype(object), X.tolist(), X[:, ::-1][:, ::-1]):
        estimator = small(kestran.MLPClassifier).fit(variant, y)
        assert np.array_equal(estimator.predict_proba(variant), reference)
    binary = X > 8
    assert np.array_equal(small(kestran.MLPClassifier).fit(binary, y).predict_proba(binary),
                          small(kestran.MLPClassifier).fit(binary * 1.0, y).predict_proba(
                              binary * 1.0))


def test_sparse_input_is_refused_plainly():
    scipy_sparse = pytest.importorskip("scipy.sparse")
    with pytest.raises(TypeError, match="sparse"):
        small(kestran.MLPClassifier).fit(scipy_sparse.csr_matrix(X4), Y4)


def test_memory_that_is_not_there_is_a_memory_error(digits):
    X, y = digits
    # 150 010 weights: the dense method's inverse Hessian alone would take
    # 180 GB.
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(2000,), solver="bfgs", max_iter=1)
    with pytest.raises(MemoryError, match="Not enough memory to train"):
        estimator.fit(X, y)


@pytest.mark.parametrize("text,error,match", [
    ("[NeuralNetwork] [NetworkType = MLP] [Layer = 1 ", ValueError, None),
    ("just words\n", ValueError, None),
])
def test_load_refuses_what_is_no_network(tmp_path, text, error, match):
    path = tmp_path / "bad.wgt"
    path.write_text(text)
    with pytest.raises(error, match=match):
        kestran.load(path)


def test_load_of_a_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(OSError, match="missing.wgt"):
        kestran.load(tmp_path / "missing.wgt")
