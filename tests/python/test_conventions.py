"""The estimators as scikit-learn's tools use them: parameters, clone,
pickling, pipelines, searches; the fitted attributes in the peer's layout;
the objective the peer minimises."""

import pickle
import warnings

import numpy as np
import pytest
from scipy.special import softmax
from sklearn.base import clone
from sklearn.exceptions import ConvergenceWarning
from sklearn.model_selection import GridSearchCV, KFold, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import StandardScaler

import kestran

ESTIMATORS = [kestran.MLPClassifier, kestran.MLPRegressor]


@pytest.fixture(autouse=True)
def no_convergence_warnings():
    # Short runs stop at max_iter on purpose.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", ConvergenceWarning)
        yield


def targets(estimator, y):
    return y if estimator is kestran.MLPClassifier else y.astype(float)


@pytest.mark.parametrize("Estimator", ESTIMATORS)
def test_parameters_and_clone(Estimator):
    estimator = Estimator(hidden_layer_sizes=(7, 3), alpha=0.5, solver="bfgs", threads=2,
                          summation="tree", memory=4)
    params = estimator.get_params()
    assert params["hidden_layer_sizes"] == (7, 3) and params["summation"] == "tree"
    assert params["standardize"] is True and params["activation"] == "relu"
    copy = clone(estimator)
    assert copy is not estimator and copy.get_params() == params
    assert estimator.set_params(alpha=2.0) is estimator and estimator.alpha == 2.0
    assert not any(name.endswith("_") for name in vars(copy))


@pytest.mark.parametrize("Estimator", ESTIMATORS)
def test_pickled_estimator_predicts_bit_for_bit(Estimator, iris, tmp_path):
    X, y = iris
    estimator = Estimator(hidden_layer_sizes=(6,), activation="tanh", max_iter=40,
                          random_state=3).fit(X, targets(Estimator, y))
    before = estimator.predict(X)
    copy = pickle.loads(pickle.dumps(estimator))
    assert np.array_equal(copy.predict(X), before)
    for a, b in zip(copy.coefs_ + copy.intercepts_, estimator.coefs_ + estimator.intercepts_):
        assert np.array_equal(a, b)
    # The network file holds 15 significant digits: read back, its weights
    # are not all the same, which is why the pickle carries them exactly.
    path = tmp_path / "net.wgt"
    estimator.save(path)
    read = kestran.load(path)
    assert not all(np.array_equal(a, b) for a, b in zip(read.coefs_, estimator.coefs_))
    # The pickled estimator trains on as the original does.
    for fitted in (estimator, copy):
        fitted.set_params(warm_start=True, max_iter=5).fit(X, targets(Estimator, y))
    assert np.array_equal(copy.predict(X), estimator.predict(X))


def test_fitted_attributes_in_the_peer_layout(iris):
    X, y = iris
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(5, 4), activation="tanh",
                                      max_iter=30, random_state=0).fit(X, y)
    assert [c.shape for c in estimator.coefs_] == [(4, 5), (5, 4), (4, 3)]
    assert [b.shape for b in estimator.intercepts_] == [(5,), (4,), (3,)]
    assert estimator.n_features_in_ == 4 and list(estimator.classes_) == [0, 1, 2]
    assert estimator.n_layers_ == 4 and estimator.n_outputs_ == 3
    assert estimator.out_activation_ == "softmax"
    assert estimator.n_iter_ == len(estimator.loss_curve_) == 30
    assert estimator.loss_ == estimator.loss_curve_[-1]
    assert estimator.validation_scores_ is None and estimator.best_iteration_ is None
    # With standardize the first matrix acts on the scaled inputs.
    assert np.allclose(estimator.input_mean_, X.mean(axis=0))
    assert np.allclose(estimator.input_scale_, X.std(axis=0))
    a = (X - estimator.input_mean_) / estimator.input_scale_
    for W, b in zip(estimator.coefs_[:-1], estimator.intercepts_[:-1]):
        a = np.tanh(a @ W + b)
    a = softmax(a @ estimator.coefs_[-1] + estimator.intercepts_[-1], axis=1)
    assert np.allclose(a, estimator.predict_proba(X), rtol=0, atol=1e-12)
    # The arrays are copies: changing them changes nothing.
    estimator.coefs_[0][:] = 0
    assert np.any(estimator.coefs_[0] != 0)


def forward(estimator, X):
    a = X
    for i, (W, b) in enumerate(zip(estimator.coefs_, estimator.intercepts_)):
        z = a @ W + b
        a = np.tanh(z) if i < len(estimator.coefs_) - 1 else z
    return a


@pytest.mark.parametrize("alpha", [0.0, 0.01, 1.0])
def test_objective_is_the_peers_loss(iris, alpha):
    # The peer's loss: the mean cross-entropy (half the mean squared error
    # for regression) plus alpha / 2 times the squared weights without the
    # biases, over the rows. loss_ is it, at the trained weights.
    X, y = iris
    rows = len(y)
    classifier = kestran.MLPClassifier(hidden_layer_sizes=(5,), activation="tanh", alpha=alpha,
                                       max_iter=30, random_state=1, standardize=False).fit(X, y)
    p = softmax(forward(classifier, X), axis=1)
    penalty = alpha / 2 * sum((W ** 2).sum() for W in classifier.coefs_) / rows
    assert classifier.loss_ == pytest.approx(-np.mean(np.log(p[np.arange(rows), y])) + penalty,
                                             rel=1e-13)
    regressor = kestran.MLPRegressor(hidden_layer_sizes=(5,), activation="tanh", alpha=alpha,
                                     max_iter=30, random_state=1,
                                     standardize=False).fit(X[:, :3], X[:, 3])
    residual = X[:, 3] - forward(regressor, X[:, :3])[:, 0]
    penalty = alpha / 2 * sum((W ** 2).sum() for W in regressor.coefs_) / rows
    assert regressor.loss_ == pytest.approx(0.5 * np.mean(residual ** 2) + penalty, rel=1e-12)


def test_pipeline_search_and_cross_validation(iris):
    X, y = iris
    pipeline = make_pipeline(StandardScaler(), kestran.MLPClassifier(
        hidden_layer_sizes=(6,), activation="tanh", max_iter=60, random_state=0,
        standardize=False))
    assert pipeline.fit(X, y).score(X, y) > 0.9
    search = GridSearchCV(kestran.MLPClassifier(hidden_layer_sizes=(6,), activation="tanh",
                                                max_iter=40, random_state=0),
                          {"alpha": [1e-4, 10.0]}, cv=3).fit(X, y)
    assert search.best_params_ == {"alpha": 1e-4}
    assert search.best_estimator_.alpha == 1e-4
    scores = cross_val_score(kestran.MLPRegressor(hidden_layer_sizes=(4,), activation="tanh",
                                                  max_iter=50, random_state=0),
                             X[:, :3], X[:, 3], cv=KFold(3, shuffle=True, random_state=0))
    assert scores.shape == (3,) and np.all(scores > 0.5)


def test_string_labels_and_their_order(iris):
    X, y = iris
    names = np.array(["virginica", "setosa", "versicolor"])[y]
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(5,), activation="tanh", max_iter=60,
                                      random_state=0).fit(X, names)
    assert list(estimator.classes_) == ["setosa", "versicolor", "virginica"]
    assert estimator.score(X, names) > 0.9
    assert set(estimator.predict(X)) <= set(names)


def test_two_classes_take_a_softmax_of_two(iris):
    X, y = iris
    binary = (y == 2).astype(int)
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(4,), activation="tanh", max_iter=60,
                                      random_state=0).fit(X, binary)
    proba = estimator.predict_proba(X)
    assert proba.shape == (150, 2) and np.allclose(proba.sum(axis=1), 1.0)
    assert estimator.out_activation_ == "softmax" and estimator.n_outputs_ == 2
    assert np.array_equal(estimator.predict(X), np.argmax(proba, axis=1))


def test_early_stopping_keeps_the_best_network(digits):
    X, y = digits
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(20,), activation="logistic",
                                      max_iter=300, early_stopping=True, n_iter_no_change=5,
                                      validation_fraction=0.2, random_state=0).fit(X, y)
    best = estimator.best_iteration_
    assert 1 <= best <= estimator.n_iter_ <= best + 5
    assert len(estimator.validation_scores_) == estimator.n_iter_
    assert estimator.best_validation_score_ == estimator.validation_scores_[best - 1]
    assert estimator.loss_ == estimator.loss_curve_[best - 1]
    if estimator.n_iter_ < 300:
        assert estimator.stop_reason_ == \
            "the validation error has not improved for 5 iterations"
    assert estimator.score(X, y) > 0.9


def test_verbose_prints_a_line_per_iteration_on_standard_error(iris, capfd):
    X, y = iris
    kestran.MLPClassifier(hidden_layer_sizes=(3,), max_iter=4, verbose=True,
                          activation="tanh").fit(X, y)
    out, err = capfd.readouterr()
    assert out == ""
    lines = err.splitlines()
    assert len(lines) == 4 and all(line.startswith("Iteration %d:  Error = " % (k + 1))
                                   for k, line in enumerate(lines))
    kestran.MLPClassifier(hidden_layer_sizes=(3,), max_iter=4, activation="tanh").fit(X, y)
    assert capfd.readouterr() == ("", "")


def test_threads_and_summation_keep_or_change_the_digits_as_documented(digits):
    X, y = digits
    fits = [kestran.MLPClassifier(hidden_layer_sizes=(16,), activation="logistic",
                                  max_iter=15, random_state=4, threads=threads,
                                  summation=summation).fit(X, y).predict_proba(X)
            for threads, summation in [(1, "sequential"), (2, "sequential"), (2, "tree"),
                                       (1, "tree")]]
    assert np.array_equal(fits[0], fits[1]) and np.array_equal(fits[2], fits[3])
    assert not np.array_equal(fits[0], fits[2])


def test_random_state_sets_the_start_weights(iris):
    X, y = iris
    fit = [kestran.MLPClassifier(hidden_layer_sizes=(5,), max_iter=3, random_state=state,
                                 activation="tanh").fit(X, y).coefs_[0]
           for state in (7, 7, 8)]
    assert np.array_equal(fit[0], fit[1]) and not np.array_equal(fit[0], fit[2])


def test_fits_in_threads_give_the_same_digits(digits):
    # The GIL is released while the engine trains: fits run side by side in
    # threads (joblib's threading backend), each as it would alone.
    from joblib import parallel_backend
    X, y = digits
    estimator = kestran.MLPClassifier(hidden_layer_sizes=(16,), max_iter=20, random_state=0)
    alone = cross_val_score(estimator, X, y, cv=4, scoring="neg_log_loss")
    with parallel_backend("threading", n_jobs=2):
        together = cross_val_score(estimator, X, y, cv=4, n_jobs=2, scoring="neg_log_loss")
    assert np.array_equal(alone, together)
