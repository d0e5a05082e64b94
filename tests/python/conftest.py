"""What the tests of the Python package share: the programs of the build
the package was built in, and small data sets that come with scikit-learn.

Run by CTest with PYTHONPATH=<build>/python and KESTRAN_BUILD=<build>; by
hand from the repository's root:
    PYTHONPATH=build/python KESTRAN_BUILD=build /usr/bin/python3 -m pytest tests/python
"""

import os
import subprocess
import sys
from pathlib import Path

import pytest
from sklearn.datasets import load_digits, load_iris

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KESTRAN_BUILD", ROOT / "build")).resolve()


def program(name):
    path = BUILD / name
    if not path.exists():
        pytest.fail("%s is missing: build the programs first" % path)
    return str(path)


def run(*command, cwd=None):
    """Runs a program; its standard output, or the test fails with both
    streams."""
    done = subprocess.run([str(part) for part in command], cwd=cwd, capture_output=True,
                          text=True)
    if done.returncode != 0:
        pytest.fail("%s failed (%d):\n%s%s" % (" ".join(map(str, command)), done.returncode,
                                              done.stdout, done.stderr))
    return done.stdout


def write_csv(path, X, y, names=None):
    """A CSV file of the rows of X and the class or target y, numbers as
    Python writes them (repr: read back as the same doubles)."""
    columns = names or ["x%d" % i for i in range(X.shape[1])]
    with open(path, "w") as out:
        out.write(",".join(columns) + ",class\n")
        for row, label in zip(X, y):
            out.write(",".join(repr(float(v)) if isinstance(v, float) else str(v)
                               for v in row.tolist()) + ",%s\n" % label)


@pytest.fixture(scope="session")
def digits():
    """scikit-learn's bundled digits: 1,797 rows of 64 pixels (0 to 16), ten
    classes."""
    data = load_digits()
    return data.data, data.target


@pytest.fixture(scope="session")
def iris():
    data = load_iris()
    return data.data, data.target


@pytest.fixture
def python():
    """The interpreter running the tests, for child processes."""
    return sys.executable
