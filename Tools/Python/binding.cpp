// The module kestran._kestran: what the Python estimators (kestran/_mlp.py)
// call of the engine. A Network holds one network; it is made, read from a
// network file or from its own pickled state, trained on numpy arrays and
// applied to them. Arrays come in C-contiguous (rows of any numeric element
// type, targets as float64) and are read where they are, without a copy of
// their own: the engine's one copy of the rows is its evaluator's.
// Training and prediction release the GIL.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DataObject/TDataColumns.h"
#include "FileHandler/NetworkFile.h"
#include "KQmessage/TException.h"
#include "NeuralNets/Support/TThreadTeam.h"
#include "NeuralNets/TMLPNetwork.h"
#include "NeuralNets/Training/OptionNames.h"
#include "ProgramSupport/ProgramError.h"
#include "ProgramSupport/ProgramFiles.h"
#include "Tools/Python/ArrayRows.h"
#include "Tools/Python/EstimatorNetwork.h"
#include "Tools/Python/Fit.h"
#include "Tools/Python/FitInterrupt.h"
#include "Tools/Python/NetworkOutputs.h"

namespace py = pybind11;

namespace {

using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Rows = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;

// A 2-D C-contiguous array of a numeric type as a table of rows.
TArrayTable TableOf(const py::array& array) {
    // Arrays are checked in this order: two dimensions, then C-contiguous, then a readable element
    // type, then counts that fit an int.
    if (array.ndim() != 2) throw py::value_error("expected a 2-D array of rows");
    if (!(array.flags() & py::array::c_style)) {
        throw py::value_error("expected a C-contiguous array");
    }
    TArrayTable table;
    if (!ElementTypeOf(array.dtype().kind(), static_cast<std::size_t>(array.itemsize()),
                       &table.type)) {
        throw py::type_error("arrays of dtype " + std::string(py::str(array.dtype())) +
                             " are not read directly; convert them to float64");
    }
    // Both counts are checked before they are narrowed to int below, so the casts keep their
    // values.
    if (array.shape(0) > INT32_MAX - 1 || array.shape(1) > INT32_MAX - 1) {
        throw py::value_error("the array has more rows or columns than a data set holds");
    }
    table.base = array.data();
    // An array with no columns gets a row stride of 0, so every row starts at base.
    table.rowStride = array.shape(1) == 0 ? 0 : array.strides(0);
    table.rows = static_cast<int>(array.shape(0));
    table.columns = static_cast<int>(array.shape(1));
    return table;
}

// Row numbers into a table of rows rows, or null for none.
const std::int64_t* RowsOf(const std::optional<Rows>& rows, long long tableRows, int* count) {
    // Without row numbers, *count is left as the caller set it, which is every row of the table.
    // Each number must lie in [0, tableRows); repeats are not refused, so with 5 rows, [0, 4, 4]
    // passes with count 3.
    if (!rows) return nullptr;
    if (rows->ndim() != 1) throw py::value_error("row numbers must be a 1-D array");
    const std::int64_t* data = rows->data();
    for (py::ssize_t k = 0; k < rows->shape(0); ++k) {
        if (data[k] < 0 || data[k] >= tableRows) throw py::value_error("row number out of range");
    }
    *count = static_cast<int>(rows->shape(0));
    return data;
}

// A built-in function a layer fed by weights may hold (one with a
// derivative rule), by its name.
ActFunction FunctionNamed(const std::string& name) {
    // A fresh registry with the defaults is built on each call. A name that is unknown, has no
    // derivative rule or cannot be evaluated is a ValueError; the output function goes through the
    // same test unless it is softmax.
    TFnRegistry registry;
    registry.RegisterDefaults();
    ActFunction fn = registry.GetFunction(name.c_str());
    const TActivationInfo* info = fn != nullptr ? FindBuiltInFunction(fn) : nullptr;
    if (info == nullptr || info->derivative == DerivativeRule::kNone || !info->canEvaluate) {
        throw py::value_error("no activation function " + name + " for a layer fed by weights");
    }
    return fn;
}

// One network and the lock that keeps a fit and a prediction of two Python
// threads apart.
class PyNetwork {
public:
    explicit PyNetwork(std::unique_ptr<TBasicNetwork> held) : network(std::move(held)) {}

    static std::unique_ptr<PyNetwork> Make(const std::vector<int>& sizes, const std::string& hidden,
                                           const std::string& output, std::optional<Doubles> mean,
                                           std::optional<Doubles> sd, std::uint32_t seed) {
        // Sizes are checked before their count: [3, 0] fails on the neuron count, while [3] fails
        // for lacking inputs and outputs.
        for (int size : sizes) {
            if (size < 1) throw py::value_error("every layer needs at least one neuron");
        }
        if (sizes.size() < 2) throw py::value_error("a network needs inputs and outputs");
        InputScaling scaling;
        // Scaling is used only when both mean and sd are given; one without the other builds a
        // network without input scaling. The mean must have one value per input, and sd the same
        // length.
        if (mean && sd) {
            scaling.mean.assign(mean->data(), mean->data() + mean->size());
            scaling.sd.assign(sd->data(), sd->data() + sd->size());
            if (static_cast<int>(scaling.mean.size()) != sizes.front() ||
                scaling.sd.size() != scaling.mean.size()) {
                throw py::value_error("the input scaling does not match the inputs");
            }
        }
        // Softmax is not looked up in the registry: the output layer gets the linear function, and
        // MakeNetwork gets the softmax flag.
        const bool softmax = output == "softmax";
        return std::make_unique<PyNetwork>(
            MakeNetwork(sizes, FunctionNamed(hidden), softmax ? ActLinear : FunctionNamed(output),
                        softmax, mean && sd ? &scaling : nullptr, seed));
    }

    static std::unique_ptr<PyNetwork> Read(const std::string& path) {
        return std::make_unique<PyNetwork>(ReadNetworkFile(path));
    }

    // The network of the text a network file holds; weights, when given,
    // replace every existing weight, exactly.
    static std::unique_ptr<PyNetwork> FromText(const std::string& text, const py::bytes* weights) {
        // A parse failure becomes a ValueError naming the line of the text; a parse that yields no
        // network is one too.
        std::istringstream in(text);
        FileTools tools;
        std::unique_ptr<TBasicNetwork> network;
        try {
            network.reset(ReadNetwork(tools, in, nullptr));
        } catch (const FileTools::Error& error) {
            throw py::value_error(std::string("not a network file: line ") +
                                  std::to_string(error.GetLine()) + ": " + error.GetMessage());
        }
        if (network == nullptr) throw py::value_error("not a network file: no network");
        if (weights != nullptr) {
            const std::string bytes = *weights;
            const int n = network->GetNumWeights(FMaskExists);
            // The bytes must be exactly n doubles for the FMaskExists weights, as ExactWeights
            // writes them; any other length is refused before anything changes.
            if (bytes.size() != static_cast<std::size_t>(n) * sizeof(double)) {
                throw py::value_error("the weights do not match the network");
            }
            // There is one slot more than there are weights, as in ExactWeights; only the first n
            // slots receive the bytes.
            std::vector<double> values(static_cast<std::size_t>(n) + 1);
            std::memcpy(values.data(), bytes.data(), bytes.size());
            network->SetWeights(values.data(), FMaskExists);
        }
        return std::make_unique<PyNetwork>(std::move(network));
    }

    std::string Text() {
        std::ostringstream out;
        FileTools tools;
        // The lock is held only while writing, so a fit or prediction under way on another thread
        // makes this wait rather than read weights that are changing.
        std::lock_guard<std::mutex> hold(lock);
        WriteNetwork(tools, out, network.get(), nullptr);
        return out.str();
    }

    py::bytes ExactWeights() {
        std::lock_guard<std::mutex> hold(lock);
        const int n = network->GetNumWeights(FMaskExists);
        std::vector<double> values(static_cast<std::size_t>(n) + 1);
        network->GetWeights(values.data(), FMaskExists);
        // Only n doubles are returned, without the extra slot, as raw bytes in the machine's own
        // layout; FromText reads them back bit for bit.
        return py::bytes(reinterpret_cast<const char*>(values.data()),
                         static_cast<std::size_t>(n) * sizeof(double));
    }

    void Save(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock);
        // The lock covers the whole write. Errors raised inside reach Python through the module's
        // exception translator.
        WriteProgramOutput(path, CannotWrite("network"), [this](std::ostream& out) {
            FileTools tools;
            WriteNetwork(tools, out, network.get(), nullptr);
        });
    }

    // DescribeNetwork's problem text becomes a ValueError. "trainable" counts the weights under
    // mask 0, while the pickled weights use FMaskExists.
    py::dict Layout() {
        TNetworkLayout layout;
        const std::string problem = DescribeNetwork(network.get(), &layout);
        if (!problem.empty()) throw py::value_error(problem);
        py::dict d;
        d["sizes"] = layout.sizes;
        d["functions"] = layout.functions;
        d["scaled"] = layout.scaled;
        d["bias"] = layout.bias;
        d["chain"] = layout.chain;
        d["not_chain"] = layout.notChain;
        d["trainable"] = network->GetNumWeights(0);
        d["bias_weights"] = BiasWeights(network.get());
        return d;
    }

    // coefs_ and intercepts_ of a chain.
    py::tuple Weights() {
        TNetworkLayout layout;
        const std::string problem = DescribeNetwork(network.get(), &layout);
        if (!problem.empty()) throw py::value_error(problem);
        // Only a chain has coefs_ and intercepts_; the layout's own reason for not being one
        // becomes the message.
        if (!layout.chain) throw py::value_error(layout.notChain);
        std::vector<std::vector<double>> coefs;
        std::vector<std::vector<double>> intercepts;
        ChainWeights(network.get(), layout, &coefs, &intercepts);
        py::list c;
        py::list b;
        for (std::size_t i = 0; i < coefs.size(); ++i) {
            // Matrix i is sizes[i] by sizes[i + 1]: for sizes [4, 8, 3] the coefficients are 4x8
            // and 8x3, and the intercepts have 8 and 3 values.
            const py::ssize_t n = layout.sizes[i];
            const py::ssize_t m = layout.sizes[i + 1];
            py::array_t<double> matrix({n, m});
            // The values are copied in ChainWeights' order into the row-major numpy matrix.
            std::memcpy(matrix.mutable_data(), coefs[i].data(), coefs[i].size() * sizeof(double));
            c.append(matrix);
            py::array_t<double> vector(m);
            std::memcpy(vector.mutable_data(), intercepts[i].data(),
                        intercepts[i].size() * sizeof(double));
            b.append(vector);
        }
        return py::make_tuple(c, b);
    }

    py::object Scaling() {
        TNetworkLayout layout;
        // Unlike Layout, a network that cannot be described yields None here instead of an error,
        // and so does one without input scaling.
        if (!DescribeNetwork(network.get(), &layout).empty() || !layout.scaled) return py::none();
        const InputScaling scaling = HeldScaling(network.get());
        // Arrays made from a size and a pointer, with no base, get their own copy, which the local
        // scaling needs.
        return py::make_tuple(py::array_t<double>(scaling.mean.size(), scaling.mean.data()),
                              py::array_t<double>(scaling.sd.size(), scaling.sd.data()));
    }

    py::object Columns() {
        const TDataColumns* columns = network->GetDataColumns();
        // None means the network carries no data columns.
        if (columns == nullptr) return py::none();
        py::dict d;
        py::list inputs;
        for (const TInputColumn& column : columns->inputs) {
            inputs.append(py::make_tuple(column.name, column.levels));
        }
        d["inputs"] = inputs;
        d["class_column"] = columns->classColumn;
        d["classes"] = columns->classes;
        d["targets"] = columns->targets;
        d["target_mean"] = columns->targetMean;
        d["target_scale"] = columns->targetScale;
        return d;
    }

    // The network's [DataColumns]: the input columns by name (numbers),
    // and the classes of classColumn or the numeric targets.
    void SetColumns(const std::vector<std::string>& inputs, const std::string& classColumn,
                    const std::vector<std::string>& classes,
                    const std::vector<std::string>& targets) {
        auto columns = std::make_unique<TDataColumns>();
        // Input columns get only their names; the other two fields start empty.
        for (const std::string& name : inputs) columns->inputs.push_back({name, {}, {}});
        // The class column is kept only with classes; with no classes it stays unset even when a
        // name is passed.
        if (!classes.empty()) columns->classColumn = classColumn;
        columns->classes = classes;
        columns->targets = targets;
        const TDataColumns* former = network->GetDataColumns();
        // Target mean and scale carry over only when the target count is unchanged: 2 former
        // targets and 2 new keep them, while 3 new ones start without.
        if (former != nullptr && former->targets.size() == targets.size()) {
            columns->targetMean = former->targetMean;
            columns->targetScale = former->targetScale;
        }
        // The columns are checked before the lock is taken, and the network's columns are replaced
        // only when the check finds no problem.
        const std::string problem = columns->Check();
        if (!problem.empty()) throw py::value_error(problem);
        std::lock_guard<std::mutex> hold(lock);
        network->SetDataColumns(std::move(columns));
    }

    // The outputs for every row of X (in the targets' units with target
    // scaling), in chunks of rows so that the evaluator's copy stays small.
    Doubles Predict(const py::array& x, int threads) {
        const TArrayTable table = TableOf(x);
        const int width = OutputWidth();
        // The column count is checked before the result is allocated or the GIL is released, so a
        // mismatch costs nothing.
        if (table.columns != network->GetLayer(network->GetInLayer())->GetNumNeurons()) {
            throw py::value_error(
                "X has " + std::to_string(table.columns) + " columns, but the network has " +
                std::to_string(network->GetLayer(network->GetInLayer())->GetNumNeurons()) +
                " inputs");
        }
        Doubles result({static_cast<py::ssize_t>(table.rows), static_cast<py::ssize_t>(width)});
        double* out = result.mutable_data();
        {
            // The GIL is released before the lock is taken, so other Python threads keep running
            // while this one waits for a fit or prediction on the same network.
            py::gil_scoped_release free;
            std::lock_guard<std::mutex> hold(lock);
            constexpr int kChunk = 16384;  // rows per pass: a few MB of copied rows
            const TDataColumns* columns = network->GetDataColumns();
            // With 40000 rows the passes start at 0, 16384 and 32768, and the last one covers 7232
            // rows.
            for (int first = 0; first < table.rows; first += kChunk) {
                TArrayTable part = table;
                part.base = static_cast<const unsigned char*>(table.base) + first * table.rowStride;
                part.rows = std::min(kChunk, table.rows - first);
                // The rows carry no targets and no row order: the outputs are for the chunk's rows
                // in array order.
                TArrayRows rows(part, nullptr, width, nullptr, part.rows);
                // Each chunk gets its own pass, with its own evaluator copy of the rows and its
                // own team. At most kChunk rows are copied at a time.
                TOutputsPass pass(network.get(), &rows, threads);
                double* chunk = out + static_cast<std::size_t>(first) * width;
                pass.Run(chunk);
                // Outputs are unscaled only when the columns hold target scaling with one scale
                // per output; otherwise the network's raw outputs are returned.
                if (columns != nullptr && columns->HasTargetScaling() &&
                    static_cast<int>(columns->targetScale.size()) == width) {
                    for (int r = 0; r < part.rows; ++r) {
                        UnscaleOutputs(*columns, chunk + static_cast<std::size_t>(r) * width);
                    }
                }
            }
        }
        return result;
    }

    py::dict Fit(const py::array& x, const Doubles& y, std::optional<Rows> trainRows,
                 std::optional<Rows> validationRows, std::optional<Doubles> weights,
                 const py::dict& settings) {
        const TArrayTable table = TableOf(x);
        const int width = OutputWidth();
        // y must be float64 rows by outputs; forcecast has already converted other numeric types.
        if (y.ndim() != 2 || y.shape(0) != table.rows || y.shape(1) != width) {
            throw py::value_error("the targets do not match the rows and the outputs");
        }
        int rows = table.rows;
        // rows stays table.rows unless train_rows is given. The check below comes after both row
        // lists are read, so an empty X and an empty train_rows both fail.
        const std::int64_t* order = RowsOf(trainRows, table.rows, &rows);
        int validationCount = 0;
        const std::int64_t* validationOrder = RowsOf(validationRows, table.rows, &validationCount);
        if (rows < 1) throw py::value_error("no rows to train on");

        TFitRequest request;
        request.options = Options(settings);
        request.iterations = settings["iterations"].cast<int>();
        request.patience = settings["patience"].cast<int>();
        // Patience must be at least 1 even without validation rows.
        if (request.iterations < 1 || request.patience < 1) {
            throw py::value_error("the iterations and the patience must be at least 1");
        }
        request.verbose = settings["verbose"].cast<bool>();
        const std::string score = settings["score"].cast<std::string>();
        // Any score name other than these two means no score, without an error.
        request.score = score == "accuracy" ? TValidationScore::kAccuracy
                        : score == "r2"     ? TValidationScore::kR2
                                            : TValidationScore::kNone;
        // The interrupt handler is installed only when the settings ask for it; the interrupt
        // class only catches SIGINT on Python's main thread.
        const bool catchInterrupt = settings["catch_interrupt"].cast<bool>();
        // The rows' weights as the objectives take them, in data order.
        if (weights && (weights->ndim() != 1 || weights->shape(0) != table.rows)) {
            throw py::value_error("the row weights do not match the rows");
        }
        // This picks each chosen row's weight: with weights [1, 2, 3, 4] and order [3, 0] it gives
        // [4, 1], or the first count weights without an order. A NaN total fails !(total > 0.0) as
        // well as the finiteness test.
        auto weightsOf = [&](const std::int64_t* rowOrder, int count) {
            std::vector<double> values(static_cast<std::size_t>(count));
            for (int k = 0; k < count; ++k) {
                values[static_cast<std::size_t>(k)] =
                    weights->data()[rowOrder != nullptr ? rowOrder[k] : k];
            }
            TRowWeights rowWeights = RowWeightsOf(std::move(values), request.options.summation);
            if (!(rowWeights.total > 0.0) || !std::isfinite(rowWeights.total)) {
                throw py::value_error(
                    "the weights of the rows to train on (or to validate on) must add up to a "
                    "finite number above 0");
            }
            return rowWeights;
        };
        // These outlive the request, whose pointers into them stay in use until Fit returns.
        std::optional<TRowWeights> trainingWeights;
        std::optional<TRowWeights> validationWeights;
        if (weights) {
            trainingWeights = weightsOf(order, rows);
            request.rowWeights = &*trainingWeights;
            // An empty validation_rows array means no validation at all, so it gets no weights and
            // no early stopping.
            if (validationOrder != nullptr && validationCount > 0) {
                validationWeights = weightsOf(validationOrder, validationCount);
                request.validationWeights = &*validationWeights;
            }
        }

        TFitResult result;
        bool interrupted = false;
        {
            py::gil_scoped_release free;
            std::lock_guard<std::mutex> hold(lock);
            // Training and validation rows read X and y where they lie, through the row numbers;
            // the arrays stay referenced by the caller for the whole call.
            TArrayRows training(table, y.data(), width, order, rows);
            std::optional<TArrayRows> validation;
            if (validationOrder != nullptr && validationCount > 0) {
                validation.emplace(table, y.data(), width, validationOrder, validationCount);
                request.validation = &*validation;
            }
            std::optional<TFitInterrupt> interrupt;
            // The interrupt object is made after the GIL is released. It is destroyed at the end
            // of this block, which restores the former SIGINT action before Python runs again.
            if (catchInterrupt) request.stop = interrupt.emplace().StopFlag();
            result = ::Fit(network.get(), &training, request);
            // This is read while the interrupt object still lives; without it, the result is
            // false.
            interrupted = interrupt && interrupt->Interrupted();
        }
        py::dict d;
        d["iterations"] = result.iterations;
        d["error"] = result.error;
        d["errors"] = result.errors;
        d["validation_errors"] = result.validationErrors;
        d["validation_scores"] = result.validationScores;
        d["kept_iteration"] = result.keptIteration;
        d["kept_error"] = result.keptError;
        d["stop_reason"] = result.stopReason;
        d["interrupted"] = interrupted;
        return d;
    }

private:
    int OutputWidth() const { return network->GetLayer(network->GetOutLayer())->GetNumNeurons(); }

    // The three names are matched against the engine's tables of option names, and an unknown name
    // is a ValueError naming it.
    static TTrainingOptions Options(const py::dict& settings) {
        TTrainingOptions options;
        const std::string error = settings["error"].cast<std::string>();
        if (!ChoiceOf(error.c_str(), kErrorFunctionNames, &options.errorFunction)) {
            throw py::value_error("unknown error function " + error);
        }
        const std::string minimizer = settings["minimizer"].cast<std::string>();
        if (!ChoiceOf(minimizer.c_str(), kMinimizerNames, &options.minimizer)) {
            throw py::value_error("unknown minimizer " + minimizer);
        }
        const std::string summation = settings["summation"].cast<std::string>();
        if (!ChoiceOf(summation.c_str(), kSummationNames, &options.summation)) {
            throw py::value_error("unknown summation " + summation);
        }
        options.memory = settings["memory"].cast<int>();
        options.threads = settings["threads"].cast<int>();
        const double decay = settings["decay"].cast<double>();
        const int first = settings["first_penalized"].cast<int>();
        if (options.memory < 1 || options.memory > kMaxLBFGSMemory) {
            throw py::value_error("memory must lie between 1 and " +
                                  std::to_string(kMaxLBFGSMemory));
        }
        if (options.threads < 0 || options.threads > TThreadTeam::kMaxThreads) {
            throw py::value_error("threads must lie between 0 and " +
                                  std::to_string(TThreadTeam::kMaxThreads));
        }
        // A negative first penalized layer fails here too, under the decay message.
        if (!(decay >= 0.0) || !std::isfinite(decay) || first < 0) {
            throw py::value_error("the weight decay must be a finite number >= 0");
        }
        // The penalty comes from the decay alone; firstPenalized is set on it afterwards.
        options.penalty = WeightDecayPenalty(decay);
        options.penalty.firstPenalized = first;
        return options;
    }

    std::unique_ptr<TBasicNetwork> network;
    std::mutex lock;
};

// Measures the mean and sd of each input column over the chosen rows, weighted when weights are
// given, and returns them as the input scaling for make.
py::tuple MeasureArrayInputs(const py::array& x, std::optional<Rows> rows,
                             std::optional<Doubles> weights) {
    const TArrayTable table = TableOf(x);
    int count = table.rows;
    const std::int64_t* order = RowsOf(rows, table.rows, &count);
    // As in Fit, the weights must have one value per row of X, whichever rows are chosen.
    if (weights && (weights->ndim() != 1 || weights->shape(0) != table.rows)) {
        throw py::value_error("the row weights do not match the rows");
    }
    InputScaling scaling;
    std::string problem;
    {
        py::gil_scoped_release free;
        problem = MeasureTable(table, order, count, weights ? weights->data() : nullptr, &scaling);
    }
    // MeasureTable's problem text is raised only after the GIL is taken back.
    if (!problem.empty()) throw py::value_error(problem);
    return py::make_tuple(py::array_t<double>(scaling.mean.size(), scaling.mean.data()),
                          py::array_t<double>(scaling.sd.size(), scaling.sd.data()));
}

}  // namespace

PYBIND11_MODULE(_kestran, m) {
    m.doc() = "The KESTRAN engine under the estimators of the package kestran.";
    m.attr("__version__") = KESTRAN_VERSION;
    // What the engine throws, as Python's errors: a refused fit is a
    // ValueError (a MemoryError when memory is missing); the programs'
    // file failures are OSErrors, or ValueErrors for a text that breaks the
    // format; the library's own exceptions are RuntimeErrors.
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            // Exceptions of other types escape this translator and go on to pybind11's others.
            if (thrown) std::rethrow_exception(thrown);
        } catch (const TFitRefused& refused) {
            // A refused fit is a MemoryError only when the refusal says memory is missing, and a
            // ValueError otherwise.
            PyErr_SetString(refused.MemoryMissing() ? PyExc_MemoryError : PyExc_ValueError,
                            refused.what());
        } catch (const ProgramError& error) {
            const FileTools::Error* file = error.GetFileError();
            // Only a file error of the format kind becomes a ValueError; other file errors, and a
            // ProgramError without a file error, become OSErrors.
            const bool format =
                file != nullptr && file->GetKind() == FileTools::Error::Kind::kFormat;
            PyErr_SetString(format ? PyExc_ValueError : PyExc_OSError, error.what());
        } catch (const TException& error) {
            // When the exception carries no message, Python gets the fixed text "engine error".
            PyErr_SetString(PyExc_RuntimeError,
                            error.GetMessage() != nullptr ? error.GetMessage() : "engine error");
        }
    });
    py::class_<PyNetwork, std::unique_ptr<PyNetwork>>(m, "Network")
        .def_static("make", &PyNetwork::Make, py::arg("sizes"), py::arg("hidden"),
                    py::arg("output"), py::arg("mean"), py::arg("sd"), py::arg("seed"))
        .def_static("read", &PyNetwork::Read, py::arg("path"))
        .def_static(
            "from_text",
            [](const std::string& text, std::optional<py::bytes> weights) {
                // An omitted or None weights argument keeps the text's own weights.
                return PyNetwork::FromText(text, weights ? &*weights : nullptr);
            },
            py::arg("text"), py::arg("weights") = py::none())
        .def("text", &PyNetwork::Text)
        .def("exact_weights", &PyNetwork::ExactWeights)
        .def("save", &PyNetwork::Save, py::arg("path"))
        .def("layout", &PyNetwork::Layout)
        .def("weights", &PyNetwork::Weights)
        .def("scaling", &PyNetwork::Scaling)
        .def("columns", &PyNetwork::Columns)
        .def("set_columns", &PyNetwork::SetColumns, py::arg("inputs"), py::arg("class_column"),
             py::arg("classes"), py::arg("targets"))
        .def("predict", &PyNetwork::Predict, py::arg("x"), py::arg("threads"))
        .def("fit", &PyNetwork::Fit, py::arg("x"), py::arg("y"), py::arg("train_rows"),
             py::arg("validation_rows"), py::arg("weights"), py::arg("settings"))
        .def(py::pickle(
            [](PyNetwork& network) {
                // The state pairs the network file's text with its exact weights, so unpickling
                // restores every weight bit for bit. Each call takes the lock by itself.
                return py::make_tuple(network.Text(), network.ExactWeights());
            },
            [](const py::tuple& state) {
                // Unpickling refuses a state that is not a pair; the weights are always applied.
                if (state.size() != 2) throw py::value_error("not the state of a network");
                const py::bytes weights = state[1].cast<py::bytes>();
                return PyNetwork::FromText(state[0].cast<std::string>(), &weights);
            }));
    m.def("measure_inputs", &MeasureArrayInputs, py::arg("x"), py::arg("rows") = py::none(),
          py::arg("weights") = py::none());
    m.def(
        "has_function",
        [](const std::string& name) {
            TFnRegistry registry;
            registry.RegisterDefaults();
            // This is true for any registered name, including ones FunctionNamed refuses for a
            // layer fed by weights.
            return registry.GetFunction(name.c_str()) != nullptr;
        },
        py::arg("name"));
}
