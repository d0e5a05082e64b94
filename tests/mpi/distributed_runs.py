#!/usr/bin/env python3
"""Distributed training runs of the MPI flavour of KESTRAN, as a user runs
them: mpirun with 1 to 4 processes must print and write exactly what one
process prints and writes with Summation : Tree; bad input is reported once
by process 0; a process killed mid-run ends the run within seconds and
leaves the destination whole; processes that read drifted copies of the
inputs are refused before training, naming the process and the file; row
weights give every process count the digits of one process, and weights of
1 the digits of no weights.

Usage: distributed_runs.py KESTRAN SOURCE_DIR [case ...]
  KESTRAN     the MPI flavour's program (build-mpi/KESTRAN)
  SOURCE_DIR  the source tree (for the example networks)
  case        identical | refusals | killed | drifted | weighted (default: all five)
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KESTRAN = sys.argv[1]
SOURCE = sys.argv[2]
CASES = sys.argv[3:] or ["identical", "refusals", "killed", "drifted", "weighted"]
MPIRUN = ["mpirun", "--oversubscribe", "--allow-run-as-root"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)


def write_data(path, rows, inputs, outputs, seed, bad_row=None):
    """rows rows of random inputs in [-2, 2] and targets in (0.05, 0.95);
    a target of 1.5 in bad_row when given."""
    rng = random.Random(seed)
    with open(path, "w") as f:
        f.write("[DataSet] [Rows = %d] [Inputs = %d] [ExpectedOutputs = %d] [Data]\n"
                % (rows, inputs, outputs))
        for r in range(rows):
            values = ["%.6f" % rng.uniform(-2, 2) for _ in range(inputs)]
            targets = ["%.4f" % rng.uniform(0.05, 0.95) for _ in range(outputs)]
            if r == bad_row:
                targets[0] = "1.5"
            f.write(" ".join(values + targets) + "\n")
        f.write("[~Data] [~DataSet]\n")


def run(command, folder, timeout=120):
    return subprocess.run(command, cwd=folder, capture_output=True, text=True,
                          timeout=timeout)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def identical(folder):
    # The skip network has skip connections, both block kinds, absent and
    # frozen weights on every layer; the data has two more input columns
    # than it reads, selected by features. 100 rows are one block (fewer
    # blocks than processes), 300 two, 1100 five with a short last one.
    shutil.copy(os.path.join(SOURCE, "tests", "crosscheck", "skip.wgt"), folder)
    for rows in (100, 300, 1100):
        write_data(os.path.join(folder, "rows%d.dat" % rows), rows, 6, 3, rows)
    settings = [
        ("skip.wgt", 1100, "CrossEntropy", "LBFGS", 1),
        ("skip.wgt", 1100, "MeanSquaredError", "BFGS", 2),
        ("skip.wgt", 300, "CrossEntropy", "BFGS", 1),
        ("skip.wgt", 300, "MeanSquaredError", "LBFGS", 2),
        ("skip.wgt", 100, "CrossEntropy", "LBFGS", 1),
    ]
    for network, rows, function, minimizer, threads in settings:
        name = "%s %d rows %s %s %d thread(s)" % (network, rows, function, minimizer, threads)
        base = ("WeightFile : %s TrainingFile : rows%d.dat ErrorFunction : %s Epochs : 25 "
                "Minimizer : %s Threads : %d Summation : Tree "
                "#Features : 4 Features : 5 3 1 0 " % (network, rows, function, minimizer, threads))
        with open(os.path.join(folder, "one.par"), "w") as f:
            f.write(base + "DestinationFile : one.wgt\n")
        one = run([KESTRAN, "one.par"], folder)
        check(one.returncode == 0, name + ": one process failed: " + one.stderr)
        check(one.stdout.count("\n") == 26, name + ": one process ran 25 iterations")
        for processes in (1, 2, 3, 4):
            out = "p%d.wgt" % processes
            with open(os.path.join(folder, "many.par"), "w") as f:
                f.write(base + "DestinationFile : " + out + "\n")
            many = run(MPIRUN + ["-np", str(processes), KESTRAN, "many.par"], folder)
            what = "%s, %d processes" % (name, processes)
            check(many.returncode == 0, what + ": failed: " + many.stderr)
            check(many.stdout == one.stdout, what + ": standard output differs")
            check(read(os.path.join(folder, out)) == read(os.path.join(folder, "one.wgt")),
                  what + ": trained network differs")
            check(many.stderr.count("Stopped:") == 1, what + ": one stop line")
        print("identical:", name, flush=True)


def write_weights(path, rows, seed):
    """Weights of many sizes, one row in seven of weight 0; all 1 without a
    seed."""
    rng = random.Random(seed)
    with open(path, "w") as f:
        for r in range(rows):
            if seed is None:
                f.write("1\n")
            else:
                f.write("0\n" if r % 7 == 3 else "%.6f\n" % rng.uniform(0.05, 3.0))


def weighted(folder):
    # Row weights shared among processes: each process keeps its share and
    # the total of all. Weights of 1 change nothing; other weights give 1 to
    # 4 processes the digits of one.
    shutil.copy(os.path.join(SOURCE, "tests", "crosscheck", "skip.wgt"), folder)
    for rows in (300, 1100):
        write_data(os.path.join(folder, "rows%d.dat" % rows), rows, 6, 3, rows)
        write_weights(os.path.join(folder, "ones%d.txt" % rows), rows, None)
        write_weights(os.path.join(folder, "w%d.txt" % rows), rows, rows + 1)
    settings = [
        (1100, "CrossEntropy", "LBFGS", 1),
        (1100, "MeanSquaredError", "BFGS", 2),
        (300, "MeanSquaredError", "LBFGS", 1),
    ]
    for rows, function, minimizer, threads in settings:
        name = "%d rows %s %s %d thread(s)" % (rows, function, minimizer, threads)
        base = ("WeightFile : skip.wgt TrainingFile : rows%d.dat ErrorFunction : %s Epochs : 20 "
                "Minimizer : %s Threads : %d Summation : Tree "
                "#Features : 4 Features : 5 3 1 0 " % (rows, function, minimizer, threads))
        outputs = {}
        for weights in ("", "ones%d.txt" % rows, "w%d.txt" % rows):
            extra = "RowWeightFile : %s " % weights if weights else ""
            with open(os.path.join(folder, "one.par"), "w") as f:
                f.write(base + extra + "DestinationFile : one.wgt\n")
            one = run([KESTRAN, "one.par"], folder)
            check(one.returncode == 0, name + ": one process failed: " + one.stderr)
            outputs[weights] = (one.stdout, read(os.path.join(folder, "one.wgt")))
            for processes in (2, 3, 4):
                out = "p%d.wgt" % processes
                with open(os.path.join(folder, "many.par"), "w") as f:
                    f.write(base + extra + "DestinationFile : " + out + "\n")
                many = run(MPIRUN + ["-np", str(processes), KESTRAN, "many.par"], folder)
                what = "%s, weights %s, %d processes" % (name, weights or "none", processes)
                check(many.returncode == 0, what + ": failed: " + many.stderr)
                check(many.stdout == one.stdout, what + ": standard output differs")
                check(read(os.path.join(folder, out)) == outputs[weights][1],
                      what + ": trained network differs")
        check(outputs[""] == outputs["ones%d.txt" % rows], name + ": weights of 1 change nothing")
        check(outputs[""][0] != outputs["w%d.txt" % rows][0], name + ": the weights count")
        print("weighted:", name, flush=True)


def refusals(folder):
    shutil.copy(os.path.join(SOURCE, "examples", "iris", "iris.wgt"), folder)
    write_data(os.path.join(folder, "good.dat"), 1100, 4, 3, 1)
    # A target outside [0, 1] in the last rows, which only the last of
    # three processes keeps: process 0 still reports it, once.
    write_data(os.path.join(folder, "bad.dat"), 1100, 4, 3, 1, bad_row=1050)
    cases = [
        ("WeightFile : iris.wgt TrainingFile : good.dat ErrorFunction : CrossEntropy "
         "Epochs : 5 DestinationFile : out.wgt\n",
         "Parameter file sequential.par: 3 processes share the rows only with Summation : Tree"),
        ("WeightFile : iris.wgt TrainingFile : bad.dat ErrorFunction : CrossEntropy "
         "Epochs : 5 Summation : Tree DestinationFile : out.wgt\n",
         "Data file bad.dat: cross-entropy needs targets between 0 and 1, but row 1051 of 1100 "
         "has 1.5 in output column 1 of 3"),
        ("WeightFile : iris.wgt TrainingFile : missing.dat ErrorFunction : CrossEntropy "
         "Epochs : 5 Summation : Tree DestinationFile : out.wgt\n",
         "Unable to open data file missing.dat: No such file or directory"),
    ]
    for index, (text, message) in enumerate(cases):
        parameters = "sequential.par" if index == 0 else "refused%d.par" % index
        with open(os.path.join(folder, parameters), "w") as f:
            f.write(text)
        result = run(MPIRUN + ["-np", "3", KESTRAN, parameters], folder)
        check(result.returncode != 0, message + ": the run failed")
        check(result.stdout == "", message + ": nothing on standard output")
        check(result.stderr.count(message) == 1, message + ": reported once: " + result.stderr)
        check(not os.path.exists(os.path.join(folder, "out.wgt")), message + ": nothing written")
        print("refused:", message, flush=True)


def children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def killed(folder):
    shutil.copy(os.path.join(SOURCE, "examples", "iris", "iris.wgt"), folder)
    write_data(os.path.join(folder, "long.dat"), 60000, 4, 3, 7)
    former = b"the destination's former content\n"
    with open(os.path.join(folder, "kill.wgt"), "wb") as f:
        f.write(former)
    with open(os.path.join(folder, "kill.par"), "w") as f:
        f.write("WeightFile : iris.wgt TrainingFile : long.dat ErrorFunction : CrossEntropy "
                "Epochs : 100000 Summation : Tree Threads : 1 DestinationFile : kill.wgt\n")
    job = subprocess.Popen(MPIRUN + ["-np", "3", KESTRAN, "kill.par"], cwd=folder,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    first = job.stdout.readline()  # training has begun on every process
    check(first.startswith("Iteration 1:"), "killed: training began")
    processes = [p for p in children(job.pid)]
    check(len(processes) == 3, "killed: three processes")
    os.kill(processes[-1], signal.SIGKILL)
    started = time.time()
    try:
        job.wait(timeout=30)
    except subprocess.TimeoutExpired:
        job.kill()
        job.wait()
        check(False, "killed: the others did not end")
    took = time.time() - started
    check(job.returncode != 0, "killed: non-zero status")
    check(took < 10, "killed: the others ended within seconds (%.1f s)" % took)
    check(read(os.path.join(folder, "kill.wgt")) == former, "killed: the destination is whole")
    print("killed: the run ended in %.1f s with status %d" % (took, job.returncode), flush=True)


def drifted(folder):
    """Each process runs in a folder of its own (r0, r1, r2), holding its
    own copies of the inputs; one copy at a time drifts."""
    data_lines = None
    for rank in range(3):
        here = os.path.join(folder, "r%d" % rank)
        os.makedirs(here, exist_ok=True)
        shutil.copy(os.path.join(SOURCE, "examples", "iris", "iris.wgt"), here)
        write_data(os.path.join(here, "d.dat"), 700, 4, 3, 5)
        write_data(os.path.join(here, "v.dat"), 50, 4, 3, 6)
        write_weights(os.path.join(here, "w.txt"), 700, 8)
    with open(os.path.join(folder, "r0", "d.dat")) as f:
        data_lines = f.read().split("\n")
    base = ("WeightFile : iris.wgt TrainingFile : d.dat ErrorFunction : CrossEntropy "
            "Epochs : 5 Summation : Tree ValidationFile : v.dat DestinationFile : out.wgt\n")
    weighted = base.replace("\n", " RowWeightFile : w.txt\n")

    def write(rank, name, text):
        with open(os.path.join(folder, "r%d" % rank, name), "w") as f:
            f.write(text)

    def rows(lines, declared):
        lines = list(lines)
        lines[0] = lines[0].replace("[Rows = 700]", "[Rows = %d]" % declared)
        return "\n".join(lines)

    def other_weights():
        # Every process reads row weights; process 2's differ.
        for rank in range(3):
            write(rank, "p.par", weighted)
        write_weights(os.path.join(folder, "r2", "w.txt"), 700, 9)

    swapped = list(data_lines)
    swapped[5], swapped[6] = swapped[6], swapped[5]
    changed = list(data_lines)
    changed[300] = changed[300].replace(".", "1", 1) if "." in changed[300] else changed[300]
    cases = [
        ("other epochs", lambda: write(2, "p.par", base.replace("Epochs : 5", "Epochs : 6")),
         "Parameter file p.par: process 2 read other settings than process 0"),
        ("fewer rows", lambda: write(1, "d.dat", rows(data_lines[:1] + data_lines[2:], 699)),
         "Data file d.dat: process 1 read 699 rows of 4 inputs and 3 outputs, process 0 700 "
         "rows of 4 inputs and 3 outputs"),
        ("rows in another order", lambda: write(2, "d.dat", "\n".join(swapped)),
         "Data file d.dat: process 2 read other values than process 0 (other numbers, or the "
         "same rows in another order)"),
        ("another value", lambda: write(1, "d.dat", "\n".join(changed)),
         "Data file d.dat: process 1 read other values than process 0"),
        ("another validation file", lambda: write_data(os.path.join(folder, "r1", "v.dat"),
                                                       50, 4, 3, 7),
         "Validation file v.dat: process 1 read other values than process 0"),
        ("other row weights", other_weights,
         "Row weight file w.txt: process 2 read other row weights than process 0"),
        ("a file missing on one process", lambda: os.remove(os.path.join(folder, "r2", "d.dat")),
         "Process 2: Unable to open data file d.dat: No such file or directory"),
    ]
    for name, drift, message in cases:
        for rank in range(3):
            write(rank, "p.par", base)
            write(rank, "d.dat", "\n".join(data_lines))
            write_data(os.path.join(folder, "r%d" % rank, "v.dat"), 50, 4, 3, 6)
            write_weights(os.path.join(folder, "r%d" % rank, "w.txt"), 700, 8)
            out = os.path.join(folder, "r%d" % rank, "out.wgt")
            if os.path.exists(out):
                os.remove(out)
        drift()
        result = run(MPIRUN + ["-np", "3", "sh", "-c",
                               'cd r$OMPI_COMM_WORLD_RANK && exec "$0" p.par', KESTRAN], folder)
        check(result.returncode != 0, name + ": the run failed")
        check(result.stdout == "", name + ": nothing on standard output: " + result.stdout)
        check(result.stderr.count(message) == 1, name + ": reported once: " + result.stderr)
        check(not any(os.path.exists(os.path.join(folder, "r%d" % r, "out.wgt"))
                      for r in range(3)), name + ": nothing written")
        print("drifted:", name, flush=True)


def main():
    folder = tempfile.mkdtemp(prefix="kestran-mpi-")
    try:
        for case in CASES:
            {"identical": identical, "refusals": refusals, "killed": killed,
             "drifted": drifted, "weighted": weighted}[case](folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("all distributed runs as expected")


if __name__ == "__main__":
    main()
