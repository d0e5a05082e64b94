# The two commands a newcomer needs: `make run` and `make test`.
BUILD     ?= build
SAN_BUILD ?= build-san
JOBS      ?= 2

# Each target first checks the Debian packages it needs (cmake/need-packages:
# installed when run as root, otherwise the command that installs them is
# printed). The programs need a C++ compiler and CMake only; the tests add
# GoogleTest.
NEED       = cmake/need-packages
PROGRAMS   = cmake g++
TESTING    = cmake g++ libgtest-dev
# The Python package (make python) and, for make test, its tests.
PYTHON     = python3-dev python3-numpy pybind11-dev python3-pybind11
PYTESTING  = $(PYTHON) python3-sklearn python3-pytest python3-pandas
PYTHON_CONFIG = -DKESTRAN_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3

.PHONY: all configure build run test san tsan mpi bench bench-images python bench-python clean

all: build

# A build that has never asked for the tests builds the programs alone and
# needs no GoogleTest; `make test` turns the tests on in the same folder.
configure:
	@$(NEED) build $(PROGRAMS)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTRAN_WERROR=ON

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Trains the bundled iris example and writes its trained network; builds
# KESTRAN alone.
run: configure
	cmake --build $(BUILD) -j$(JOBS) --target KESTRAN
	cd examples/iris && ../../$(BUILD)/KESTRAN iris.par

test:
	@$(NEED) test $(TESTING) $(PYTESTING)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTRAN_WERROR=ON -DKESTRAN_TESTS=ON \
	  $(PYTHON_CONFIG)
	cmake --build $(BUILD) -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j$(JOBS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the Python package's tests with the sanitizers' runtimes loaded first.
san:
	@$(NEED) san $(TESTING) $(PYTESTING)
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKESTRAN_SANITIZE=ON -DKESTRAN_WERROR=ON \
	  -DKESTRAN_TESTS=ON $(PYTHON_CONFIG)
	cmake --build $(SAN_BUILD) -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(SAN_BUILD) --output-on-failure --no-tests=error -j$(JOBS)

# The threaded code (the team, the evaluator, the minimiser, whole runs with
# threads, kestran-eval's evaluation) under ThreadSanitizer.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= ThreadTeam|BlockedEvaluator|MinimizeBFGS|Threads|BlockedEvaluation
tsan:
	@$(NEED) tsan $(TESTING)
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRAN_TSAN=ON -DKESTRAN_WERROR=ON \
	  -DKESTRAN_TESTS=ON
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target test_NeuralNets test_MLP test_Tools KESTRAN make_examples
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	ctest --test-dir $(TSAN_BUILD) --output-on-failure --no-tests=error -j$(JOBS) -R '$(TSAN_TESTS)'

# KESTRAN as processes of MPI (Debian's openmpi-bin and libopenmpi-dev), in
# build-mpi/, and its tests under mpirun with 1 to 4 processes.
MPI_BUILD ?= build-mpi
mpi:
	@$(NEED) mpi $(PROGRAMS) openmpi-bin libopenmpi-dev python3
	cmake -S . -B $(MPI_BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTRAN_MPI=ON -DKESTRAN_WERROR=ON
	cmake --build $(MPI_BUILD) -j$(JOBS) --target KESTRAN make_examples
	ctest --test-dir $(MPI_BUILD) --output-on-failure --no-tests=error -R '^mpi_'

bench:
	@$(NEED) bench $(PROGRAMS) libbenchmark-dev
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESTRAN_BENCH=ON -DKESTRAN_WERROR=ON
	cmake --build build-bench -j$(JOBS) --target kestran_bench
	./build-bench/kestran_bench

# Fashion-MNIST through kestran-import, kestran-create, KESTRAN and
# kestran-eval, beside scikit-learn; downloads into a cache outside the
# tree. Options go in ARGS, e.g. make bench-images ARGS="--hidden 8 --rows 300".
bench-images: configure
	cmake --build $(BUILD) -j$(JOBS) --target KESTRAN kestran-import kestran-create kestran-eval kestran-plot
	bench/images/run.sh --build $(BUILD) $(ARGS)

# The Python package kestran in $(BUILD)/python (PYTHONPATH=$(BUILD)/python
# /usr/bin/python3 -c "import kestran"), built against Debian's Python.
python:
	@$(NEED) python $(PROGRAMS) $(PYTHON)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTRAN_WERROR=ON $(PYTHON_CONFIG)
	cmake --build $(BUILD) -j$(JOBS) --target kestran_python

# kestran.MLPClassifier beside scikit-learn's on Fashion-MNIST (the image
# benchmark's download) and on scikit-learn's bundled digits. Options go in
# ARGS, e.g. make bench-python ARGS="--rows 600 --iterations 5".
bench-python: python
	@$(NEED) bench-python python3-sklearn libopenblas0-pthread time npm
	bench/python/run.sh --build $(BUILD) $(ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(MPI_BUILD) build-bench
