"""The estimators MLPClassifier and MLPRegressor, and load().

Each estimator holds one network of the engine (kestran._kestran.Network):
the network KESTRAN itself trains, with the same trainer, objective and
minimiser, so that the same rows, start network and settings give the same
trained network, bit for bit, from Python and from the command line.
"""

import numbers
import signal
import threading
import warnings

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.exceptions import ConvergenceWarning
from sklearn.model_selection import train_test_split
from sklearn.utils import check_random_state
from sklearn.utils.multiclass import check_classification_targets, type_of_target
from sklearn.utils.class_weight import compute_class_weight
from sklearn.utils.validation import _check_sample_weight, check_is_fitted

from . import _kestran

# The activation functions by the names scikit-learn gives them, and back.
_FUNCTIONS = {"logistic": "sigmoid", "tanh": "tanh", "identity": "linear", "relu": "relu"}
_ACTIVATIONS = {engine: name for name, engine in _FUNCTIONS.items()}
_SOLVERS = {"lbfgs": "LBFGS", "bfgs": "BFGS"}
_SUMMATIONS = {"sequential": "Sequential", "tree": "Tree"}
# The element types the engine reads where they are (numpy kind, item size).
_ENGINE_TYPES = {("f", 8), ("f", 4), ("b", 1)} | {
    (kind, size) for kind in "iu" for size in (1, 2, 4, 8)}
_MAX_THREADS = 256  # the engine's largest team


# The checks of scikit-learn's check_estimator that cannot pass, with the
# reason (README.md, "Python": the same list).
_CLASS_WEIGHT_CHECK = (
    "the check trains 1000 iterations of 100 hidden neurons with alpha=0.0001 on 50 noisy "
    "rows whose classes other than 0 weigh 0.0001, and wants class 0 predicted for 87 % of "
    "the test rows; KESTRAN's trainer has no gradient tolerance (it trains until max_iter or "
    "until the error settles to 14 digits), so it fits the light rows as well and predicts "
    "class 0 for 84 % (for all of them with alpha=1, early_stopping or fewer iterations)")
_ZERO_WEIGHTS_CHECK = (
    "kind='zeros' compares a fit on 16 rows with a fit on 32 rows in another order, 16 of "
    "them weighing 0: a row of weight 0 is a row left out digit for digit when the other rows "
    "keep their order, but the check shuffles them, and 200 iterations on its four distinct "
    "points do not settle, so the order of the sums shows in the fourth digit (as it does "
    "for the same 16 rows shuffled without weights); kind='ones' passes bit for bit")


def _engine_rows(X):
    """X as the engine reads it: C-contiguous rows of a type it converts
    itself (any integer type, float32, float64, bool), else float64."""
    if (X.dtype.kind, X.dtype.itemsize) not in _ENGINE_TYPES:
        X = X.astype(np.float64)
    return np.ascontiguousarray(X)


def _check_count(name, value, low, high=None):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral) \
            or value < low or (high is not None and value > high):
        bound = "at least %d" % low if high is None else "from %d to %d" % (low, high)
        raise ValueError("%s must be a whole number %s, got %r" % (name, bound, value))


def _check_choice(name, value, choices):
    if not isinstance(value, str) or value not in choices:
        raise ValueError("%s must be one of %s, got %r"
                         % (name, ", ".join(repr(c) for c in sorted(choices)), value))


def _seed(random_state):
    """The engine's generator state for the start weights: an integer
    random_state itself (so that random_state=S gives the weights of
    kestran-create --seed S), otherwise a draw from it."""
    if isinstance(random_state, numbers.Integral) and not isinstance(random_state, bool):
        if not 0 <= random_state < 2 ** 32:
            raise ValueError("random_state must lie in [0, 2**32), got %r" % random_state)
        return int(random_state)
    return int(check_random_state(random_state).randint(0, 2 ** 31 - 1))


def _class_names(classes):
    """The class labels as the network file names them."""
    return [str(c) for c in classes]


def _labels_from_names(names):
    """Class labels read from a network file: integers when every name is
    one written as Python writes integers (so that a network trained on
    labels 0, 1, 2 gives them back as numbers), the names otherwise."""
    try:
        numbers_ = [int(name) for name in names]
    except ValueError:
        return np.array(names, dtype=object)
    if [str(n) for n in numbers_] != list(names):
        return np.array(names, dtype=object)
    return np.array(numbers_)


_PARAMETERS = """
    Parameters (scikit-learn's names and meanings where they exist)
    ----------
    hidden_layer_sizes : tuple of int, default=(100,)
        The neurons of each hidden layer.
    activation : {"relu", "logistic", "tanh", "identity"}, default="relu"
        The function of the hidden neurons.
    solver : {"lbfgs", "bfgs"}, default="lbfgs"
        KESTRAN's limited-memory quasi-Newton minimiser, or the dense one
        (n x n doubles for n weights: small networks only).
    alpha : float, default=0.0001
        The L2 penalty on the weights (not on the biases), as scikit-learn's.
    max_iter : int, default=200
        The iteration limit; training also stops when the error settles to
        14 digits.
    random_state : int, RandomState or None, default=None
        The start weights (an int S: those of kestran-create --seed S) and
        the validation rows of early stopping.
    early_stopping : bool, default=False
        Hold validation_fraction of the rows out, measure their error after
        every iteration and keep the network of the lowest.
    validation_fraction : float, default=0.1
    n_iter_no_change : int, default=10
        Iterations in a row without a lower validation error that end the
        run (with early_stopping).
    verbose : bool, default=False
        One progress line per iteration on standard error.
    warm_start : bool, default=False
        Go on from the fitted network (or one that load() read).
    standardize : bool, default=True
        Scale the inputs inside the network by the training rows' mean and
        standard deviation (no scaler needed; the saved file keeps them).
    threads : int or None, default=None
        Threads of the engine (None: as the work pays for); the digits are
        the same for every count.
    memory : int, default=10
        The pairs the L-BFGS minimiser keeps.
    summation : {"sequential", "tree"}, default="sequential"
        The order of the sums over the rows.
"""


class _BaseMLP(BaseEstimator):
    """What MLPClassifier and MLPRegressor share."""

    _classifier = False

    def __init__(self, hidden_layer_sizes=(100,), activation="relu", *, solver="lbfgs",
                 alpha=0.0001, max_iter=200, random_state=None, early_stopping=False,
                 validation_fraction=0.1, n_iter_no_change=10, verbose=False,
                 warm_start=False, standardize=True, threads=None, memory=10,
                 summation="sequential"):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.activation = activation
        self.solver = solver
        self.alpha = alpha
        self.max_iter = max_iter
        self.random_state = random_state
        self.early_stopping = early_stopping
        self.validation_fraction = validation_fraction
        self.n_iter_no_change = n_iter_no_change
        self.verbose = verbose
        self.warm_start = warm_start
        self.standardize = standardize
        self.threads = threads
        self.memory = memory
        self.summation = summation

    # ---- parameters -------------------------------------------------------

    def _hidden_sizes(self):
        sizes = self.hidden_layer_sizes
        if isinstance(sizes, numbers.Integral) and not isinstance(sizes, bool):
            sizes = [sizes]
        try:
            sizes = list(sizes)
        except TypeError:
            raise ValueError("hidden_layer_sizes must be a sequence of neuron counts, got %r"
                             % (self.hidden_layer_sizes,)) from None
        for size in sizes:
            _check_count("every entry of hidden_layer_sizes", size, 1)
        return [int(size) for size in sizes]

    def _check_params(self):
        self._hidden_sizes()
        _check_choice("activation", self.activation, set(_FUNCTIONS))
        _check_choice("solver", self.solver, set(_SOLVERS))
        _check_choice("summation", self.summation, set(_SUMMATIONS))
        if isinstance(self.alpha, bool) or not isinstance(self.alpha, numbers.Real) \
                or not (0 <= self.alpha < np.inf):
            raise ValueError("alpha must be a finite number >= 0, got %r" % (self.alpha,))
        _check_count("max_iter", self.max_iter, 1)
        _check_count("n_iter_no_change", self.n_iter_no_change, 1)
        _check_count("memory", self.memory, 1, 1000)
        if self.threads is not None:
            _check_count("threads", self.threads, 1, _MAX_THREADS)
        if self.early_stopping and not (
                isinstance(self.validation_fraction, numbers.Real)
                and 0 < self.validation_fraction < 1):
            raise ValueError("validation_fraction must lie strictly between 0 and 1, got %r"
                             % (self.validation_fraction,))

    # ---- fitting ----------------------------------------------------------

    def _validate_rows(self, X, y="no_validation", reset=True):
        kwargs = dict(dtype="numeric", reset=reset, accept_sparse=False)
        if isinstance(y, str) and y == "no_validation":
            return _engine_rows(self._validate_data(X, **kwargs))
        if y is None:
            raise ValueError("%s requires y to be passed, but the target y is None"
                             % type(self).__name__)
        X, y = self._validate_data(X, y, multi_output=not self._classifier,
                                   y_numeric=not self._classifier, **kwargs)
        return _engine_rows(X), y

    def _penalty(self, outputs):
        """The engine's weight decay for alpha: the objective is then the
        peer's loss times a constant (the rows for the classifier, 1 for the
        regressor), biases left out as the peer leaves them out."""
        raise NotImplementedError

    def fit(self, X, y, sample_weight=None):
        """Trains the network on the rows of X with the targets y; returns
        self. With warm_start and a fitted network, training goes on from
        its weights."""
        return self._fit(X, y, sample_weight)

    def _fit(self, X, y, sample_weight):
        self._check_params()
        keep = self.warm_start and hasattr(self, "_network")
        X, y = self._validate_rows(X, y, reset=not keep)
        if not keep and not _kestran.has_function(_FUNCTIONS[self.activation]):
            raise ValueError("activation %r needs an engine with the %s function"
                             % (self.activation, _FUNCTIONS[self.activation]))
        if sample_weight is not None:
            sample_weight = _check_sample_weight(sample_weight, X)
            if np.any(sample_weight < 0):
                raise ValueError("sample_weight must not be negative")
        Y = self._encode_targets(y, keep)
        rows = X.shape[0]
        if isinstance(self.random_state, numbers.Integral):
            seed, split_state = _seed(self.random_state), self.random_state
        else:
            split_state = check_random_state(self.random_state)
            seed = _seed(split_state)
        train_rows = validation_rows = None
        if self.early_stopping:
            train_rows, validation_rows = self._split(rows, y, split_state)
        fitted_rows = np.arange(rows) if train_rows is None else train_rows
        weights = self._row_weights(Y, sample_weight, fitted_rows)
        if weights is not None and not weights[fitted_rows].sum() > 0:
            raise ValueError("the rows to train on all weigh 0")
        network = self._network if keep else self._make_network(X, Y, train_rows, weights, seed)
        layout = network.layout()
        settings = dict(
            error=self._error_function, minimizer=_SOLVERS[self.solver],
            summation=_SUMMATIONS[self.summation], memory=int(self.memory),
            threads=int(self.threads or 0), decay=self._decay(Y.shape[1]),
            first_penalized=layout["bias_weights"], iterations=int(self.max_iter),
            patience=int(self.n_iter_no_change), verbose=bool(self.verbose),
            score="accuracy" if self._classifier else "r2",
            catch_interrupt=threading.current_thread() is threading.main_thread())
        result = network.fit(X, Y, train_rows, validation_rows, weights, settings)
        self._network = network
        self._set_layout(layout)
        total = len(fitted_rows) if weights is None else float(np.sum(weights[fitted_rows]))
        self._set_result(result, total)
        if result["interrupted"]:
            self._raise_interrupt()
        if result["stop_reason"] == "iteration limit reached":
            warnings.warn("kestran: max_iter=%d iterations reached before the error settled"
                          % self.max_iter, ConvergenceWarning)
        return self

    def _row_weights(self, Y, sample_weight, fitted_rows):
        """How much each row counts (None: every row alike)."""
        return sample_weight

    def _split(self, rows, y, rng):
        """The training and validation rows of early stopping, each in data
        order."""
        stratify = y if self._classifier else None
        train, validation = train_test_split(np.arange(rows), test_size=self.validation_fraction,
                                             random_state=rng, stratify=stratify)
        if len(train) == 0 or len(validation) == 0:
            raise ValueError("early_stopping needs rows to train on and rows to validate on; "
                             "%d rows and validation_fraction=%r leave none for one of them"
                             % (rows, self.validation_fraction))
        return np.sort(train).astype(np.int64), np.sort(validation).astype(np.int64)

    def _make_network(self, X, Y, train_rows, weights, seed):
        sizes = [X.shape[1]] + self._hidden_sizes() + [Y.shape[1]]
        mean = sd = None
        if self.standardize:
            mean, sd = _kestran.measure_inputs(X, train_rows, weights)
        network = _kestran.Network.make(sizes, _FUNCTIONS[self.activation], self._output_function,
                                        mean, sd, seed)
        names = getattr(self, "feature_names_in_", None)
        inputs = [str(name) for name in names] if names is not None else \
            ["x%d" % i for i in range(X.shape[1])]
        network.set_columns(inputs, **self._column_names(Y.shape[1]))
        return network

    def _set_layout(self, layout):
        sizes = layout["sizes"]
        self.n_layers_ = len(sizes)
        self.n_outputs_ = sizes[-1]
        self.out_activation_ = self._out_activation(layout)

    def _set_result(self, result, rows):
        """rows: the rows trained on, or their total weight."""
        self.n_iter_ = result["iterations"]
        self.loss_curve_ = [self._loss(error, rows) for error in result["errors"]]
        self.loss_ = self._loss(result["error"], rows)
        if result["kept_iteration"] > 0:
            self.best_iteration_ = result["kept_iteration"]
            self.loss_ = self._loss(result["kept_error"], rows)
            self.validation_scores_ = result["validation_scores"]
            self.best_validation_score_ = self.validation_scores_[self.best_iteration_ - 1]
        else:
            self.best_iteration_ = None
            self.validation_scores_ = None
            self.best_validation_score_ = None
        self.stop_reason_ = result["stop_reason"]

    @staticmethod
    def _raise_interrupt():
        """The KeyboardInterrupt of a Ctrl-C that stopped training: raised
        here when Python's own handler is in place, otherwise the signal goes
        to the handler the program installed."""
        if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
            raise KeyboardInterrupt
        signal.raise_signal(signal.SIGINT)

    # ---- the fitted network -------------------------------------------------

    def _outputs(self, X):
        check_is_fitted(self)
        X = self._validate_rows(X, reset=False)
        return self._network.predict(X, int(self.threads or 0))

    @property
    def coefs_(self):
        """The weight matrices, coefs_[i] of shape (n_in, n_out) from layer
        i to layer i + 1 (with standardize, coefs_[0] acts on the scaled
        inputs (x - input_mean_) / input_scale_). A copy: the network does
        not change when it does."""
        return self._chain_weights()[0]

    @property
    def intercepts_(self):
        """The bias vectors, intercepts_[i] into layer i + 1 (a copy)."""
        return self._chain_weights()[1]

    @property
    def input_mean_(self):
        """The mean the network subtracts from each input (None without
        input scaling)."""
        return self._held_scaling(0)

    @property
    def input_scale_(self):
        """The scale the network divides each input by (None without input
        scaling)."""
        return self._held_scaling(1)

    def _chain_weights(self):
        if "_network" not in vars(self):
            raise AttributeError("this estimator is not fitted yet")
        try:
            coefs, intercepts = self._network.weights()
        except ValueError as problem:
            raise AttributeError("the network is not a chain of layers (%s): coefs_ and "
                                 "intercepts_ do not describe it" % problem) from None
        return list(coefs), list(intercepts)

    def _held_scaling(self, which):
        if "_network" not in vars(self):
            raise AttributeError("this estimator is not fitted yet")
        scaling = self._network.scaling()
        return None if scaling is None else scaling[which]

    def save(self, path):
        """Writes the network file KESTRAN's programs read: kestran-eval
        evaluates it, kestran-predict applies it to a CSV file by its column
        names (the feature names, or x0, x1, ...), KESTRAN trains it on."""
        check_is_fitted(self)
        self._network.save(str(path))



class MLPClassifier(ClassifierMixin, _BaseMLP):
    __doc__ = """A multi-layer perceptron classifier trained by KESTRAN.

    The output layer is a softmax layer of one neuron per class, trained on
    the categorical cross-entropy, for two classes as for more (the choice
    for two: the network files the command-line tools read hold one output
    per class); predict_proba gives its outputs.
    """ + _PARAMETERS + """    class_weight : None, "balanced" or dict, default=None
        Weights of the rows of each class, times sample_weight.
    """

    _classifier = True
    _error_function = "CrossEntropy"
    _output_function = "softmax"

    def __init__(self, hidden_layer_sizes=(100,), activation="relu", *, solver="lbfgs",
                 alpha=0.0001, max_iter=200, random_state=None, early_stopping=False,
                 validation_fraction=0.1, n_iter_no_change=10, class_weight=None,
                 verbose=False, warm_start=False, standardize=True, threads=None, memory=10,
                 summation="sequential"):
        super().__init__(hidden_layer_sizes, activation, solver=solver, alpha=alpha,
                         max_iter=max_iter, random_state=random_state,
                         early_stopping=early_stopping,
                         validation_fraction=validation_fraction,
                         n_iter_no_change=n_iter_no_change, verbose=verbose,
                         warm_start=warm_start, standardize=standardize, threads=threads,
                         memory=memory, summation=summation)
        self.class_weight = class_weight

    def _encode_targets(self, y, keep):
        check_classification_targets(y)
        if type_of_target(y) not in ("binary", "multiclass"):
            raise ValueError("MLPClassifier takes one class label per row, not %s targets"
                             % type_of_target(y))
        classes, index = np.unique(y, return_inverse=True)
        if keep:
            known = np.asarray(self.classes_)
            if set(classes.tolist()) != set(known.tolist()):
                raise ValueError("warm_start can only go on with the classes of the network "
                                 "(%s); y has %s" % (list(known), list(classes)))
            order = np.argsort(known, kind="stable")
            index = order[np.searchsorted(known[order], y)]
        else:
            if len(classes) < 2:
                raise ValueError("MLPClassifier needs rows of at least 2 classes, but y holds "
                                 "one class only: %r" % (classes[0],))
            self.classes_ = classes
        width = self._outputs_for_classes(len(self.classes_))
        Y = np.zeros((len(y), width))
        if width == 1:
            Y[:, 0] = index
        else:
            Y[np.arange(len(y)), index] = 1.0
        return Y

    def _row_weights(self, Y, sample_weight, fitted_rows):
        """The rows' weights: sample_weight times the weight of the row's
        class. class_weight="balanced" gives class c the weight
        N / (C * n_c) over the N rows trained on, of C classes, n_c of class
        c (kestran-import --class-weight balanced); a dict gives them by
        label, 1 for a class it leaves out."""
        weights = sample_weight
        index = np.argmax(Y, axis=1) if Y.shape[1] > 1 else Y[:, 0].astype(int)
        if self.class_weight is not None:
            per_class = compute_class_weight(self.class_weight, classes=np.asarray(self.classes_),
                                             y=np.asarray(self.classes_)[index[fitted_rows]])
            weights = per_class[index] if weights is None else weights * per_class[index]
        if weights is not None:
            weighed = np.unique(index[fitted_rows][weights[fitted_rows] > 0])
            if len(weighed) < 2:
                raise ValueError("MLPClassifier needs rows of at least 2 classes that weigh more "
                                 "than 0; with these weights only one class counts")
        return weights

    def _outputs_for_classes(self, classes):
        if not hasattr(self, "_network") or not self.warm_start:
            return classes
        return self._network.layout()["sizes"][-1]

    def _column_names(self, outputs):
        return dict(class_column="class", classes=_class_names(self.classes_), targets=[])

    def _decay(self, outputs):
        # The peer's loss: the mean cross-entropy over the rows plus
        # alpha / 2 * (sum of squared weights, biases left out) / rows. The
        # engine's objective is the cross-entropy summed over the rows plus
        # decay * (that sum): rows times the peer's for decay = alpha / 2.
        return float(self.alpha) / 2.0

    def _loss(self, error, rows):
        return error / rows

    def _out_activation(self, layout):
        function = layout["functions"][-1]
        return "softmax" if function == "softmax" else _ACTIVATIONS.get(function, function)

    def _more_tags(self):
        return {"_xfail_checks": {"check_class_weight_classifiers": _CLASS_WEIGHT_CHECK}}

    def predict_proba(self, X):
        """The probability of every class (columns in the order of
        classes_): the softmax outputs; for a network of logistic outputs
        (read from a file) one output p gives (1 - p, p), several are scaled
        to add up to 1."""
        outputs = self._outputs(X)
        if outputs.shape[1] == 1:
            return np.hstack([1.0 - outputs, outputs])
        if self.out_activation_ != "softmax":
            total = outputs.sum(axis=1, keepdims=True)
            flat = total[:, 0] <= 0
            total[flat] = 1.0
            outputs = outputs / total
            outputs[flat] = 1.0 / outputs.shape[1]
        return outputs

    def predict_log_proba(self, X):
        """The logarithms of predict_proba."""
        with np.errstate(divide="ignore"):
            return np.log(self.predict_proba(X))

    def predict(self, X):
        """The class of the largest probability, for every row of X."""
        proba = self.predict_proba(X)
        return np.asarray(self.classes_)[np.argmax(proba, axis=1)]


class MLPRegressor(RegressorMixin, _BaseMLP):
    __doc__ = """A multi-layer perceptron regressor trained by KESTRAN.

    Linear outputs, one per target, trained on half the mean squared error.
    """ + _PARAMETERS

    _error_function = "MeanSquaredError"
    _output_function = "linear"

    def _encode_targets(self, y, keep):
        try:
            Y = np.asarray(y, dtype=np.float64)
        except ValueError as problem:
            raise ValueError("MLPRegressor needs numbers as targets: %s" % problem) from None
        if Y.ndim == 1:
            Y = Y.reshape(-1, 1)
        self._targets_1d = np.ndim(y) == 1
        if keep:
            width = self._network.layout()["sizes"][-1]
            if Y.shape[1] != width:
                raise ValueError("y has %d targets, but the network has %d outputs"
                                 % (Y.shape[1], width))
            columns = self._network.columns()
            if columns is not None and len(columns["target_scale"]) == width:
                # The network is trained on its scaled targets, as KESTRAN
                # trains it.
                Y = (Y - np.array(columns["target_mean"])) / np.array(columns["target_scale"])
        return np.ascontiguousarray(Y)

    def _column_names(self, outputs):
        targets = ["output"] if outputs == 1 else ["output%d" % k for k in range(outputs)]
        return dict(class_column="", classes=[], targets=targets)

    def _decay(self, outputs):
        # The peer's loss: half the mean squared error over rows and outputs
        # plus alpha / 2 * (sum of squared weights, biases left out) / rows.
        # The engine's objective is 0.5 * (S + decay * that sum) / outputs /
        # rows (S the summed squared differences): the peer's for
        # decay = alpha * outputs.
        return float(self.alpha) * outputs

    def _loss(self, error, rows):
        # The engine reports the root of twice its objective.
        return 0.5 * error * error

    def _out_activation(self, layout):
        function = layout["functions"][-1]
        return _ACTIVATIONS.get(function, function)

    def predict(self, X):
        """The network's outputs for every row of X (a vector for one
        target)."""
        outputs = self._outputs(X)
        if outputs.shape[1] == 1 and getattr(self, "_targets_1d", True):
            return outputs[:, 0]
        return outputs

    def _more_tags(self):
        return {"multioutput": True,
                "_xfail_checks": {"check_sample_weights_invariance": _ZERO_WEIGHTS_CHECK}}


def load(path, **params):
    """The fitted estimator of the network file path: an MLPClassifier when
    the network names classes or has a softmax or logistic output layer,
    otherwise an MLPRegressor. params are set on it (set_params): with
    warm_start=True, fit trains on from the file's weights, as KESTRAN does
    with the file as its WeightFile (standardize=False: the file carries its
    own input scaling)."""
    network = _kestran.Network.read(str(path))
    try:
        layout = network.layout()
    except ValueError as problem:
        raise ValueError("%s: the estimators cannot use this network: %s" % (path, problem)) \
            from None
    columns = network.columns()
    sizes = layout["sizes"]
    hidden = layout["functions"][:-1]
    for function in hidden:
        if function not in _ACTIVATIONS:
            raise ValueError("%s: a hidden layer holds the function %s, which the estimators "
                             "do not offer" % (path, function))
    if len(set(hidden)) > 1:
        raise ValueError("%s: the hidden layers hold different functions (%s)"
                         % (path, ", ".join(hidden)))
    output = layout["functions"][-1]
    classifier = bool(columns and columns["classes"]) or (
        not (columns and columns["targets"]) and output in ("softmax", "sigmoid"))
    estimator = (MLPClassifier if classifier else MLPRegressor)(
        hidden_layer_sizes=tuple(sizes[1:-1]),
        activation=_ACTIVATIONS[hidden[0]] if hidden else "relu", standardize=False)
    estimator._network = network
    estimator.n_features_in_ = sizes[0]
    if columns is not None:
        inputs = columns["inputs"]
        names = [name for name, levels in inputs]
        plain = len(inputs) == sizes[0] and all(not levels for name, levels in inputs)
        if plain and names != ["x%d" % i for i in range(sizes[0])]:
            estimator.feature_names_in_ = np.array(names, dtype=object)
    if classifier:
        if columns and columns["classes"]:
            estimator.classes_ = _labels_from_names(columns["classes"])
        else:
            estimator.classes_ = np.arange(max(sizes[-1], 2))
    estimator._set_layout(layout)
    estimator.n_iter_ = 0
    estimator.set_params(**params)
    return estimator
