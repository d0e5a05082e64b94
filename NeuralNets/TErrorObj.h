#ifndef NEURALNETS_TERROROBJ_H
#define NEURALNETS_TERROROBJ_H

#include <memory>

class TKQstructure;

// The error functions a network is trained on (their names:
// kErrorFunctionNames, Training/OptionNames.h).
enum class ErrorFunction { kMeanSquaredError, kCrossEntropy };

// The same by the number the training module's operations take
// (TTrainModule's crossEntropy argument).
const int kMeanSquaredError = 0;
const int kCrossEntropy = 1;
constexpr int ModeOf(ErrorFunction function) {
    return function == ErrorFunction::kCrossEntropy ? kCrossEntropy : kMeanSquaredError;
}

// A weight penalty as numbers: what a penalty tree (below) says, read once.
struct TWeightPenalty {
    enum class Kind { kNone, kQuadratic, kLWF };
    Kind kind = Kind::kNone;
    double epsilon1 = 0.0;        // "QUADPENALTY": weight elimination
    double epsilon2 = 0.0;        // "QUADPENALTY": weight decay
    double beta = 1.0;            // "QUADPENALTY"
    double learningRate = 0.0;    // "LWF"
    double forgettingRate = 0.0;  // "LWF"
    // The penalty covers the weights of the vector from this position on
    // (0: every weight). A network's bias weights come first in its weight
    // vector, since they leave layer 0: their number leaves the biases
    // unpenalised. Honoured by CalcPenalty and the training objective; the
    // epoch training module (TTrainModule) penalises every weight.
    int firstPenalized = 0;
};

// The penalty of a tree (null: none), with the defaults below for absent
// coefficients. A coefficient that is not a number throws
// TKQstructure::Error; a head other than the three kinds is a programming
// error.
TWeightPenalty ReadWeightPenalty(const TKQstructure* penalty);

// Weight decay lambda alone: the quadratic penalty with EPSILON2 = lambda
// (and the other coefficients at their defaults), or none for lambda <= 0.
TWeightPenalty WeightDecayPenalty(double lambda);

// An error measure: accumulates, pattern by pattern, how far a network's
// outputs lie from the expected outputs, and reports one number for all of
// it. One measure serves one pass over a data set: construct it with the
// data set's number of outputs, AddPattern once per row, optionally
// AddPenalty once, read GetError, delete it (through this base).
//
// Requires: every target and output array holds numOutputs values.
// Guarantees: AddPattern allocates nothing; GetError does not change the
// state; Reset returns the measure to its constructed state.
//
// A weight penalty is a keyword tree whose head names its kind, compared
// without regard to letter case, and whose keyword values carry the
// coefficients as numbers in text form:
//   "NONE"         value 0
//   "QUADPENALTY"  "EPSILON1" (0), "EPSILON2" (0), "BETA" (1.0):
//                  scale * sum over w of (e1*beta*w^2 / (beta*w^2 + 1) + e2*w^2)
//   "LWF"          "LEARNINGRATE" (0), "FORGETTINGRATE" (0):
//                  LEARNINGRATE * FORGETTINGRATE * sum over w of |w|
// A null tree counts as "NONE". Any other head is a programming error.
class TErrorObj {
public:
    explicit TErrorObj(int numOutputs);
    virtual ~TErrorObj();

    TErrorObj(const TErrorObj&) = delete;
    TErrorObj& operator=(const TErrorObj&) = delete;

    virtual void Reset() = 0;
    virtual void AddPattern(const double* target, const double* output) = 0;
    // One row of a network whose output layer is a softmax layer: its
    // outputs and the net inputs the softmax formed them from, numOutputs
    // each, in neuron order. Measures of the outputs alone take output (this
    // default: AddPattern); the categorical cross-entropy takes netInput.
    virtual void AddSoftmaxPattern(const double* target, const double* output,
                                   const double* netInput) {
        (void)netInput;
        AddPattern(target, output);
    }
    // One row of weight weight (not negative): every term the row adds to
    // the sum is multiplied by the weight and the product added in the
    // term's place, in the same order (each output's term of the mean
    // squared error and of the cross-entropy; the row's E, formed first, of
    // the categorical cross-entropy). A weight of 1 adds exactly what
    // AddPattern adds. Measures that take no weights (this default) treat a
    // call as a programming error.
    virtual void AddWeightedPattern(const double* target, const double* output, double weight);
    // The same for a row of a softmax output layer (the default:
    // AddWeightedPattern of the outputs).
    virtual void AddWeightedSoftmaxPattern(const double* target, const double* output,
                                           const double* netInput, double weight) {
        (void)netInput;
        AddWeightedPattern(target, output, weight);
    }
    virtual double GetError() const = 0;
    // The running sum of the patterns' terms (penalty included once added),
    // and a way to put one formed elsewhere in its place: sum over patterns
    // patterns. A caller that sums rows in another order (blocks of rows
    // combined in a tree) resets the sum to 0 for each block, reads each
    // block's partial, and sets the combined sum at the end.
    virtual double GetSum() const = 0;
    virtual void SetSum(double sum, int patterns) = 0;
    // Adds CalcPenalty(numWeights, weights, penalty, 1.0) to the error. A
    // coefficient that is not a number throws TKQstructure::Error and leaves
    // the measure unchanged.
    void AddPenalty(int numWeights, const double* weights, const TKQstructure* penalty);
    virtual void AddPenalty(int numWeights, const double* weights,
                            const TWeightPenalty& penalty) = 0;

    // The penalty value of the weights; scale enters only "QUADPENALTY".
    double CalcPenalty(int numWeights, const double* weights, const TKQstructure* penalty,
                       double scale) const;
    double CalcPenalty(int numWeights, const double* weights, const TWeightPenalty& penalty,
                       double scale) const;

protected:
    int numOutputs;   // outputs per pattern, fixed at construction
    int numPatterns;  // patterns accumulated since construction or Reset
};

// Root mean squared error: sqrt((sum / numOutputs) / numPatterns), where sum
// holds the squared differences plus any added penalty. With no pattern (or
// no output) there is nothing to average and the error is 0.
class TErrorRMSObj final : public TErrorObj {
public:
    explicit TErrorRMSObj(int numOutputs);

    void Reset() override;
    void AddPattern(const double* target, const double* output) override;
    void AddWeightedPattern(const double* target, const double* output, double weight) override;
    double GetError() const override;
    double GetSum() const override { return sum; }
    void SetSum(double value, int patterns) override {
        sum = value;
        numPatterns = patterns;
    }
    // The mean square under the root: (sum / numOutputs) / numPatterns, 0
    // with no pattern or no output. GetError is exactly its square root.
    double GetMeanSquare() const;
    using TErrorObj::AddPenalty;
    void AddPenalty(int numWeights, const double* weights, const TWeightPenalty& penalty) override;

private:
    double sum;  // squared differences plus added penalties
};

// Cross-entropy: the sum over all patterns and outputs of
// -t*ln(y) - (1-t)*ln(1-y), not divided by any count. Outputs are expected in
// (0, 1]; an output of exactly 1 adds 0 when its target is exactly 1 and the
// fixed large term 1000000 otherwise, in place of the infinite logarithm.
// Other outputs outside (0, 1) follow the formula (infinite or NaN terms).
class TErrorCrossEntropyObj final : public TErrorObj {
public:
    explicit TErrorCrossEntropyObj(int numOutputs);

    void Reset() override;
    void AddPattern(const double* target, const double* output) override;
    void AddWeightedPattern(const double* target, const double* output, double weight) override;
    double GetError() const override;
    double GetSum() const override { return sum; }
    void SetSum(double value, int patterns) override {
        sum = value;
        numPatterns = patterns;
    }
    using TErrorObj::AddPenalty;
    void AddPenalty(int numWeights, const double* weights, const TWeightPenalty& penalty) override;

private:
    double sum;  // cross-entropy terms plus added penalties
};

// The categorical cross-entropy of a softmax output layer: the sum over all
// rows of E = sum over k, in neuron order from +0.0, of
// t(k) * (log(s) - (a(k) - m)), with a(k) the row's net inputs, m the largest
// of them and s the sum of exp(a(k) - m) (ActivationMath::
// SoftmaxCrossEntropy): -sum of t(k) * log(y(k)) without forming a y(k) that
// may underflow to 0. Each row's E is formed first, then added to the sum;
// not divided by any count; an added penalty is part of the total.
//
// It needs the net inputs: rows come through AddSoftmaxPattern. AddPattern
// (outputs alone) is a programming error.
class TErrorCategoricalCrossEntropyObj final : public TErrorObj {
public:
    explicit TErrorCategoricalCrossEntropyObj(int numOutputs);

    void Reset() override;
    void AddPattern(const double* target, const double* output) override;
    void AddSoftmaxPattern(const double* target, const double* output,
                           const double* netInput) override;
    void AddWeightedSoftmaxPattern(const double* target, const double* output,
                                   const double* netInput, double weight) override;
    double GetError() const override;
    double GetSum() const override { return sum; }
    void SetSum(double value, int patterns) override {
        sum = value;
        numPatterns = patterns;
    }
    using TErrorObj::AddPenalty;
    void AddPenalty(int numWeights, const double* weights, const TWeightPenalty& penalty) override;

    // E of one row, from its targets and the net inputs of the softmax layer.
    double RowError(const double* target, const double* netInput) const;

private:
    double sum;  // the rows' errors plus added penalties
};

// A new error measure for mode (kMeanSquaredError: root mean squared error,
// kCrossEntropy: cross-entropy), for numOutputs outputs per pattern. With
// softmaxOutput (the network's output layer is a softmax layer) the
// cross-entropy is the categorical one.
std::unique_ptr<TErrorObj> NewErrorMeasure(int mode, int numOutputs, bool softmaxOutput = false);

#endif
