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

.PHONY: all configure build run test san tsan mpi bench bench-images python bench-python clean \
        mathcheck mathcheck-build mathcheck-tests aarch64 masked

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

# exp, log and tanh against MPFR (libmpfr-dev, which only this build needs):
# the special values, the hard cases of tests/mathcheck/hard_cases.txt and
# MATHCHECK_COUNT random arguments per function (10^8 for the full check).
MATHCHECK_BUILD ?= build-mathcheck
MATHCHECK_COUNT ?= 1000000
mathcheck: mathcheck-build
	$(MATHCHECK_BUILD)/mathcheck --count $(MATHCHECK_COUNT) --inputs tests/mathcheck/hard_cases.txt
mathcheck-build:
	@$(NEED) mathcheck $(PROGRAMS) libmpfr-dev
	cmake -S . -B $(MATHCHECK_BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTRAN_MATHCHECK=ON \
	  -DKESTRAN_TESTS=OFF -DKESTRAN_WERROR=ON
	cmake --build $(MATHCHECK_BUILD) -j$(JOBS) --target mathcheck

# Every argument of exp, log and tanh in the whole test suite, recorded by a
# build in build-trace/ and then compared with MPFR.
TRACE_BUILD ?= build-trace
mathcheck-tests: mathcheck-build
	@$(NEED) mathcheck-tests $(TESTING)
	cmake -S . -B $(TRACE_BUILD) -DCMAKE_BUILD_TYPE=Release -DKESTRAN_MATH_TRACE=ON \
	  -DKESTRAN_TESTS=ON -DKESTRAN_WERROR=ON
	cmake --build $(TRACE_BUILD) -j$(JOBS)
	rm -f $(TRACE_BUILD)/math-trace/*.txt
	ctest --test-dir $(TRACE_BUILD) --no-tests=error --output-on-failure -j$(JOBS) \
	  > $(TRACE_BUILD)/math-trace-ctest.log || { tail -n 40 $(TRACE_BUILD)/math-trace-ctest.log; false; }
	# (a test that limits the size of files may cut a line short)
	cat $(TRACE_BUILD)/math-trace/*.txt | grep -E '^(exp|log|tanh) [^ ]+$$' | \
	  LC_ALL=C sort -u > $(TRACE_BUILD)/test-arguments.txt
	rm -f $(TRACE_BUILD)/math-trace/*.txt
	$(MATHCHECK_BUILD)/mathcheck --count 0 --inputs $(TRACE_BUILD)/test-arguments.txt

# 64-bit ARM: cross-built with Debian's g++-aarch64-linux-gnu into
# build-aarch64/ (the portable kernels only, no tests), then the cross-check
# trainings and the README walk-throughs run under qemu-user and must print
# and write exactly what this machine's build does.
AARCH64_BUILD ?= build-aarch64
QEMU_AARCH64 ?= qemu-aarch64 -L /usr/aarch64-linux-gnu
aarch64: build
	@$(NEED) aarch64 $(PROGRAMS) g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user
	cmake -S . -B $(AARCH64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DKESTRAN_TESTS=OFF -DKESTRAN_WERROR=ON
	cmake --build $(AARCH64_BUILD) -j$(JOBS) --target KESTRAN kestran-import kestran-create \
	  kestran-eval kestran-plot kestran-predict
	tests/crosscheck/compare_builds.sh $(BUILD) $(AARCH64_BUILD) --emulator "$(QEMU_AARCH64)"

# The same comparison on this machine with the C library's FMA and AVX2
# variants masked, as on a processor without them; a probe first checks
# that the mask changes what the C library computes.
masked: build
	tests/crosscheck/compare_builds.sh $(BUILD) $(BUILD) \
	  --env GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA --probe $(BUILD)/libm_probe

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
	@$(NEED) bench-python python3-sklearn
	bench/python/run.sh --build $(BUILD) $(ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(MPI_BUILD) build-bench $(MATHCHECK_BUILD) \
	  $(TRACE_BUILD) $(AARCH64_BUILD)
