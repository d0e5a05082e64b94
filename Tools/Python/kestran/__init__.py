"""KESTRAN from Python: scikit-learn estimators over KESTRAN's engine.

    from kestran import MLPClassifier, MLPRegressor, load

MLPClassifier and MLPRegressor follow scikit-learn's estimator conventions
(fit, predict, predict_proba, score, get_params, set_params, pickling) with
the names and meanings of scikit-learn's MLPClassifier and MLPRegressor
where they exist. They train with KESTRAN's own quasi-Newton trainer: the
same rows, start network and settings give the same trained network, bit
for bit, from Python and from the command-line program KESTRAN. save()
writes the network file the command-line tools read; load() reads one.
"""

from ._kestran import __version__
from ._mlp import MLPClassifier, MLPRegressor, load

__all__ = ["MLPClassifier", "MLPRegressor", "load", "__version__"]
