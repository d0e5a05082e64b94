#ifndef MLP_EARLYSTOPPING_H
#define MLP_EARLYSTOPPING_H

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MLP/IterationHooks.h"

class TBasicNetwork;
class TFunctNetworkObject;

// The validation error at a point (the network's trainable weights in
// weight-vector order); it may load the point into the network.
using TEarlyStoppingMeasure = std::function<double(const double* weights)>;

// The validation error as the program measures it: the value of a second
// objective over the validation rows (TBFGSModule::MakeObjective), as the
// progress lines show the training error (the root mean squared error or
// the cross-entropy sum, categorical for a softmax output layer).
TEarlyStoppingMeasure ValidationMeasure(std::unique_ptr<TFunctNetworkObject> objective);

// Early stopping on a validation set. After every iteration, while the
// network holds the point that iteration ended on, AfterIteration measures
// the error on the validation rows and keeps a copy of the point when it is
// the best so far:
//   - the point of iteration 1 is always kept first (the start point is not
//     a candidate);
//   - a later point replaces the kept one only when its validation error is
//     strictly lower (an equal one neither replaces it nor counts as an
//     improvement; NaN is never lower, and every number is lower than a
//     NaN kept from iteration 1);
//   - after `patience` successive iterations without a lower validation
//     error AfterIteration answers false: with iteration k kept, the run
//     ends after iteration k + patience.
// Whatever ends the run, the kept point is the network to write.
class TEarlyStopping final : public TIterationHook {
public:
    // patience >= 1.
    TEarlyStopping(TBasicNetwork* network, TEarlyStoppingMeasure validation, int patience);
    ~TEarlyStopping() override;
    TEarlyStopping(const TEarlyStopping&) = delete;
    TEarlyStopping& operator=(const TEarlyStopping&) = delete;

    // With the network holding iteration's point and error its training
    // error as printed: measures, keeps, counts. False when the patience
    // has run out.
    bool AfterIteration(int iteration, double error) override;

    // The validation error of the last iteration measured.
    double LastValidationError() const { return lastValidationError; }
    // Whether a point is kept (after iteration 1).
    bool HasKept() const { return keptIteration > 0; }
    int KeptIteration() const { return keptIteration; }
    double KeptError() const { return keptError; }
    double KeptValidationError() const { return keptValidationError; }
    // Whether the last AfterIteration answered false.
    bool PatienceRanOut() const { return ranOut; }
    int GetPatience() const { return patience; }
    // Loads the kept point into the network; requires HasKept().
    void LoadKept() const;

private:
    TBasicNetwork* network;
    TEarlyStoppingMeasure validation;
    int patience;
    std::vector<double> point;  // the network's weights at the iteration's point
    std::vector<double> kept;   // the kept point
    int keptIteration = 0;
    double keptError = 0.0;
    double keptValidationError = 0.0;
    double lastValidationError = 0.0;
    int sinceKept = 0;  // successive iterations without a lower validation error
    bool ranOut = false;
};

#endif
