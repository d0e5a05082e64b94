"""sample_weight and class_weight: the engine's row weights."""

import warnings

import numpy as np
import pytest
from sklearn.utils.class_weight import compute_sample_weight

import kestran
from conftest import program, run, write_csv


@pytest.fixture(autouse=True)
def no_warnings_of_short_runs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        yield


@pytest.fixture
def few_eights(digits):
    """The digits with the rows of 8 cut to a tenth: a class that is rare."""
    X, y = digits
    keep = (y != 8) | (np.cumsum(y == 8) % 10 == 0)
    return X[keep], y[keep]


def fitted(Estimator, X, y, **params):
    sample_weight = params.pop("sample_weight", None)
    settings = dict(hidden_layer_sizes=(12,), activation="tanh", max_iter=25, random_state=3)
    settings.update(params)
    return Estimator(**settings).fit(X, y, sample_weight=sample_weight)


@pytest.mark.parametrize("Estimator", [kestran.MLPClassifier, kestran.MLPRegressor])
@pytest.mark.parametrize("params", [{}, {"early_stopping": True, "summation": "tree",
                                         "solver": "bfgs"}])
def test_weights_of_one_give_the_bits_of_none(digits, Estimator, params):
    X, y = digits
    y = y if Estimator is kestran.MLPClassifier else y * 0.5
    plain = fitted(Estimator, X, y, **params)
    ones = fitted(Estimator, X, y, sample_weight=np.ones(len(y)), **params)
    assert np.array_equal(plain.predict(X), ones.predict(X))
    assert plain.loss_curve_ == ones.loss_curve_
    assert plain.validation_scores_ == ones.validation_scores_


def test_a_row_of_weight_zero_is_a_row_left_out(digits):
    X, y = digits
    weights = np.ones(len(y))
    weights[::3] = 0.0
    kept = weights > 0
    for Estimator, target in ((kestran.MLPClassifier, y), (kestran.MLPRegressor, y * 0.5)):
        left_out = fitted(Estimator, X[kept], target[kept])
        weighted = fitted(Estimator, X, target, sample_weight=weights)
        assert np.array_equal(left_out.predict(X), weighted.predict(X))
        assert np.array_equal(left_out.input_mean_, weighted.input_mean_)
        assert left_out.loss_curve_ == weighted.loss_curve_


def test_class_weights_are_row_weights(few_eights):
    X, y = few_eights
    balanced = fitted(kestran.MLPClassifier, X, y, class_weight="balanced")
    by_rows = fitted(kestran.MLPClassifier, X, y,
                     sample_weight=compute_sample_weight("balanced", y))
    assert np.array_equal(balanced.predict_proba(X), by_rows.predict_proba(X))
    plain = fitted(kestran.MLPClassifier, X, y)
    assert not np.array_equal(balanced.predict_proba(X), plain.predict_proba(X))
    # A dict weighs the classes it names; sample_weight multiplies.
    rows = np.linspace(0.5, 1.5, len(y))
    named = fitted(kestran.MLPClassifier, X, y, class_weight={8: 4.0}, sample_weight=rows)
    product = fitted(kestran.MLPClassifier, X, y, sample_weight=rows * np.where(y == 8, 4.0, 1.0))
    assert np.array_equal(named.predict_proba(X), product.predict_proba(X))


def test_balanced_class_weights_as_the_command_line(few_eights, tmp_path):
    # kestran-import --class-weight balanced writes the weights KESTRAN
    # trains with: class_weight="balanced" gives the same trained file.
    X, y = few_eights
    write_csv(tmp_path / "digits.csv", X.astype(int), y)
    run(program("kestran-import"), "digits.csv", "digits.dat", "--class", "class",
        "--class-weight", "balanced", "--weights-out", "weights.txt", cwd=tmp_path)
    run(program("kestran-create"), "net.wgt", "--layers", "64,12,10", "--hidden", "tanh",
        "--output", "softmax", "--standardize", "digits.dat", "--seed", "4", cwd=tmp_path)
    (tmp_path / "run.par").write_text(
        "WeightFile : net.wgt\nTrainingFile : digits.dat\nRowWeightFile : weights.txt\n"
        "DestinationFile : cli.wgt\nErrorFunction : CrossEntropy\nEpochs : 30\n"
        "Minimizer : LBFGS\n")
    run(program("KESTRAN"), "run.par", cwd=tmp_path)
    estimator = kestran.load(tmp_path / "net.wgt", warm_start=True, max_iter=30, alpha=0.0,
                             class_weight="balanced")
    estimator.fit(X, y)
    estimator.save(tmp_path / "python.wgt")
    assert (tmp_path / "python.wgt").read_bytes() == (tmp_path / "cli.wgt").read_bytes()
