"""scikit-learn's check_estimator on both estimators, and the checks that
cannot pass: the estimators' _xfail_checks tag names them with the reason
(README.md lists them too), check_estimator skips them, and each does fail,
so that the list stays true."""

import warnings

import pytest
from sklearn.utils import estimator_checks
from sklearn.utils.estimator_checks import check_estimator

import kestran

CANNOT_PASS = {
    kestran.MLPClassifier: {"check_class_weight_classifiers": {}},
    kestran.MLPRegressor: {"check_sample_weights_invariance": {"kind": "zeros"}},
}


@pytest.mark.parametrize("Estimator", [kestran.MLPClassifier, kestran.MLPRegressor])
def test_check_estimator_passes(Estimator):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        check_estimator(Estimator())


@pytest.mark.parametrize("Estimator", [kestran.MLPClassifier, kestran.MLPRegressor])
def test_the_checks_that_cannot_pass_fail(Estimator):
    listed = Estimator()._get_tags()["_xfail_checks"]
    assert set(listed) == set(CANNOT_PASS[Estimator])
    for name, arguments in CANNOT_PASS[Estimator].items():
        assert listed[name]  # a reason
        check = getattr(estimator_checks, name)
        with warnings.catch_warnings(), pytest.raises(AssertionError):
            warnings.simplefilter("ignore")
            check(Estimator.__name__, Estimator(), **arguments)
