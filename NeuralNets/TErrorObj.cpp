/*
 * Reads weight-penalty trees into TWeightPenalty values, picks an error measure for a training
 * mode, and implements the three measures. Each measure keeps a running sum and a pattern count.
 * Pattern calls add per-output or per-row terms scaled by the row weight, AddPenalty adds
 * CalcPenalty with scale 1 to the same sum, and GetError turns the sum into the reported number.
 * Only the RMS measure divides by counts; both cross-entropies report the raw sum. The tree
 * overloads parse the tree on each call and forward to the TWeightPenalty overloads.
 */
#include "NeuralNets/TErrorObj.h"

#include <cmath>

#include "KQmessage/KAssert.h"
#include "KQmessage/TKQstructure.h"
#include "NeuralNets/ActivationMath.h"
#include "NeuralNets/Support/ExactMath.h"

namespace {

// The output value whose logarithm term is replaced by a fixed one.
constexpr double kCertainOutput = 1.0;
// Stands for the infinite -ln(0) of a certain output with another target.
constexpr double kCertainMissTerm = 1000000.0;

// The coefficient under keyword in the penalty tree, or fallback when the
// keyword is absent. Throws TKQstructure::Error for a text that is no number.
double ReadCoefficient(const TKQstructure* penalty, const char* keyword, double fallback) {
    const TKQstructure* value = penalty->FindValue(keyword);
    return value != nullptr ? ParseReal(value->GetHead()) : fallback;
}

}  // namespace

TWeightPenalty ReadWeightPenalty(const TKQstructure* tree) {
    TWeightPenalty penalty;
    // A null tree and "NONE" both keep the default kind kNone, whose CalcPenalty is 0.
    if (tree == nullptr || KQ::strcasecmp(tree->GetHead(), "NONE") == 0) return penalty;
    if (KQ::strcasecmp(tree->GetHead(), "QUADPENALTY") == 0) {
        penalty.kind = TWeightPenalty::Kind::kQuadratic;
        penalty.epsilon1 = ReadCoefficient(tree, "EPSILON1", 0.0);
        penalty.epsilon2 = ReadCoefficient(tree, "EPSILON2", 0.0);
        // An absent BETA defaults to 1, so the elimination term becomes e1*w^2/(w^2 + 1).
        penalty.beta = ReadCoefficient(tree, "BETA", 1.0);
        return penalty;
    }
    if (KQ::strcasecmp(tree->GetHead(), "LWF") == 0) {
        penalty.kind = TWeightPenalty::Kind::kLWF;
        penalty.learningRate = ReadCoefficient(tree, "LEARNINGRATE", 0.0);
        penalty.forgettingRate = ReadCoefficient(tree, "FORGETTINGRATE", 0.0);
        return penalty;
    }
    KASSERT(false);  // callers pass only the three penalty kinds
    return penalty;
}

TWeightPenalty WeightDecayPenalty(double lambda) {
    TWeightPenalty penalty;
    // Zero or a negative lambda keeps kNone. A positive lambda sets only EPSILON2, so with
    // epsilon1 at 0 a lambda of 0.01 adds 0.01*w^2 per weight.
    if (lambda > 0.0) {
        penalty.kind = TWeightPenalty::Kind::kQuadratic;
        penalty.epsilon2 = lambda;
    }
    return penalty;
}

std::unique_ptr<TErrorObj> NewErrorMeasure(int mode, int numOutputs, bool softmaxOutput) {
    // softmaxOutput matters only for cross-entropy; the mean squared error with a softmax output
    // still gets TErrorRMSObj.
    if (mode == kCrossEntropy && softmaxOutput) {
        return std::make_unique<TErrorCategoricalCrossEntropyObj>(numOutputs);
    }
    if (mode == kCrossEntropy) return std::make_unique<TErrorCrossEntropyObj>(numOutputs);
    KASSERT(mode == kMeanSquaredError);
    return std::make_unique<TErrorRMSObj>(numOutputs);
}

TErrorObj::TErrorObj(int numOutputs) : numOutputs(numOutputs), numPatterns(0) {
    KASSERT(numOutputs >= 0);
}

TErrorObj::~TErrorObj() = default;

void TErrorObj::AddWeightedPattern(const double*, const double*, double) {
    KAssertFailed("this error measure takes no row weights", __FILE__, __LINE__);
}

void TErrorObj::AddPenalty(int numWeights, const double* weights, const TKQstructure* penalty) {
    AddPenalty(numWeights, weights, ReadWeightPenalty(penalty));
}

double TErrorObj::CalcPenalty(int numWeights, const double* weights, const TKQstructure* penalty,
                              double scale) const {
    return CalcPenalty(numWeights, weights, ReadWeightPenalty(penalty), scale);
}

double TErrorObj::CalcPenalty(int numWeights, const double* weights, const TWeightPenalty& penalty,
                              double scale) const {
    // Weights before firstPenalized, such as the biases, are skipped. When firstPenalized >=
    // numWeights, the loop adds nothing and the penalty is 0.
    KASSERT(numWeights >= 0 && penalty.firstPenalized >= 0);
    switch (penalty.kind) {
        case TWeightPenalty::Kind::kQuadratic: {
            const double eps1 = penalty.epsilon1;
            const double eps2 = penalty.epsilon2;
            const double beta = penalty.beta;
            double total = 0.0;
            for (int i = penalty.firstPenalized; i < numWeights; ++i) {
                // Example: with e1 = 1, beta = 1, e2 = 0.5 and w = 2, d is 4, the elimination term
                // is 4/5 = 0.8 and the decay term is 2, so this weight adds 2.8 times scale.
                const double d = weights[i] * weights[i];
                // weight elimination + weight decay
                total += scale * (eps1 * beta * d / (beta * d + 1.0) + eps2 * d);
            }
            return total;
        }
        case TWeightPenalty::Kind::kLWF: {
            double total = 0.0;
            for (int i = penalty.firstPenalized; i < numWeights; ++i)
                total += std::fabs(weights[i]);
            // Unlike the quadratic case, scale is not applied. For example, rates 0.1 and 0.5 with
            // weights 1 and -3 give 0.05 * 4 = 0.2.
            return penalty.learningRate * penalty.forgettingRate * total;
        }
        case TWeightPenalty::Kind::kNone:
            break;
    }
    return 0.0;
}

TErrorRMSObj::TErrorRMSObj(int numOutputs) : TErrorObj(numOutputs), sum(0.0) {}

void TErrorRMSObj::Reset() {
    numPatterns = 0;
    sum = 0.0;
}

void TErrorRMSObj::AddPattern(const double* target, const double* output) {
    // A weight of 1.0 leaves each term unchanged, so both entry points share one accumulation
    // loop.
    TErrorRMSObj::AddWeightedPattern(target, output, 1.0);
}

void TErrorRMSObj::AddWeightedPattern(const double* target, const double* output, double weight) {
    for (int i = 0; i < numOutputs; ++i) {
        const double diff = target[i] - output[i];
        // Each output's squared difference is weighted on its own. The row counts once in
        // numPatterns, whatever its weight.
        sum += (diff * diff) * weight;
    }
    ++numPatterns;
}

double TErrorRMSObj::GetMeanSquare() const {
    // An empty data set has no error to average; report 0 rather than 0/0.
    if (numPatterns == 0 || numOutputs == 0) return 0.0;
    // Example: 2 outputs, 3 patterns and a sum of 1.2 give (1.2 / 2) / 3 = 0.2, and GetError
    // returns sqrt(0.2). A penalty in sum is averaged the same way.
    return (sum / numOutputs) / numPatterns;
}

double TErrorRMSObj::GetError() const { return std::sqrt(GetMeanSquare()); }

void TErrorRMSObj::AddPenalty(int numWeights, const double* weights,
                              const TWeightPenalty& penalty) {
    sum += CalcPenalty(numWeights, weights, penalty, 1.0);
}

TErrorCrossEntropyObj::TErrorCrossEntropyObj(int numOutputs) : TErrorObj(numOutputs), sum(0.0) {}

void TErrorCrossEntropyObj::Reset() {
    numPatterns = 0;
    sum = 0.0;
}

void TErrorCrossEntropyObj::AddPattern(const double* target, const double* output) {
    TErrorCrossEntropyObj::AddWeightedPattern(target, output, 1.0);
}

void TErrorCrossEntropyObj::AddWeightedPattern(const double* target, const double* output,
                                               double weight) {
    for (int i = 0; i < numOutputs; ++i) {
        const double t = target[i];
        const double y = output[i];
        // The comparison is exact, and only an output of exactly 1.0 avoids ln(1 - y) = ln(0). A
        // target of exactly 1 then adds 0; any other target adds the fixed large term.
        if (y == kCertainOutput) {
            sum += ((t == kCertainOutput) ? 0.0 : kCertainMissTerm) * weight;
        } else {
            // Example: t = 1 and y = 0.5 add -ln(0.5), about 0.693. A target of 0 keeps only the
            // -ln(1 - y) part.
            sum += (-t * ExactMath::Log(y) - (1.0 - t) * ExactMath::Log(1.0 - y)) * weight;
        }
    }
    ++numPatterns;
}

// No averaging takes place, so the reported error grows with the number of patterns.
double TErrorCrossEntropyObj::GetError() const { return sum; }

void TErrorCrossEntropyObj::AddPenalty(int numWeights, const double* weights,
                                       const TWeightPenalty& penalty) {
    sum += CalcPenalty(numWeights, weights, penalty, 1.0);
}

TErrorCategoricalCrossEntropyObj::TErrorCategoricalCrossEntropyObj(int numOutputs)
    : TErrorObj(numOutputs), sum(0.0) {}

void TErrorCategoricalCrossEntropyObj::Reset() {
    numPatterns = 0;
    sum = 0.0;
}

void TErrorCategoricalCrossEntropyObj::AddPattern(const double*, const double*) {
    KAssertFailed("the categorical cross-entropy needs the net inputs (AddSoftmaxPattern)",
                  __FILE__, __LINE__);
}

double TErrorCategoricalCrossEntropyObj::RowError(const double* target,
                                                  const double* netInput) const {
    return ActivationMath::SoftmaxCrossEntropy(target, netInput, numOutputs);
}

void TErrorCategoricalCrossEntropyObj::AddSoftmaxPattern(const double* target, const double* output,
                                                         const double* netInput) {
    TErrorCategoricalCrossEntropyObj::AddWeightedSoftmaxPattern(target, output, netInput, 1.0);
}

void TErrorCategoricalCrossEntropyObj::AddWeightedSoftmaxPattern(const double* target,
                                                                 const double*,
                                                                 const double* netInput,
                                                                 double weight) {
    // The row's full error is formed before the weight multiplies it. The output array is not
    // used; only the net inputs and targets matter.
    const double rowError = RowError(target, netInput);
    sum += rowError * weight;
    ++numPatterns;
}

double TErrorCategoricalCrossEntropyObj::GetError() const { return sum; }

void TErrorCategoricalCrossEntropyObj::AddPenalty(int numWeights, const double* weights,
                                                  const TWeightPenalty& penalty) {
    sum += CalcPenalty(numWeights, weights, penalty, 1.0);
}
