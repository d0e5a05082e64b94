#ifndef NEURALNETS_TRAINING_BACKPROPAGATION_H
#define NEURALNETS_TRAINING_BACKPROPAGATION_H

#include <vector>

#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TErrorObj.h"
#include "NeuralNets/Training/TrainingOptions.h"

class Data;

// Back-propagation of one pattern at a time through a network, against a
// structure copy of it (gradientNet, not owned either): the forward pass,
// the output errors, and for every layer from the highest down the deltas
// and what they pass to lower layers. gradientNet's layer values hold the
// per-neuron errors, its trainable weights the running gradient sum, to
// which every pattern adds; the caller zeroes the sum (Randomize(0, 0))
// when a new one begins.
//
// With the sound arithmetic every existing weight passes error back to its
// from-neuron, frozen ones included, so that the weights below a frozen
// weight get their true gradient; only trainable weights receive a
// gradient. With the legacy arithmetic only existing trainable weights are
// walked, and a frozen weight cuts the error path through it.
//
// Requires: the networks' structures do not change while it exists (weights
// may); one activation function per layer, a derivative rule for every layer
// fed by a connected block from a lower-numbered layer, with cross-entropy a
// sigmoid or softmax output layer, and a softmax layer only as the output
// layer with cross-entropy (CheckTrainingSetup rejects other
// networks before training; here they are programming errors). Blocks from
// a layer to itself or to a lower-numbered layer are never walked.
class TBackPropagation {
public:
    // gradientNet may be null until the first call (an objective that never
    // takes the per-row path needs none).
    TBackPropagation(TBasicNetwork* network, TBasicNetwork* gradientNet,
                     TrainingArithmetic arithmetic);

    void SetArithmetic(TrainingArithmetic value) { arithmetic = value; }
    TrainingArithmetic GetArithmetic() const { return arithmetic; }

    // Every value of every layer of gradientNet := 0 (the gradient stays).
    void ClearErrors();
    // Forward pass on input; err (when not null) accumulates the pattern; the
    // output errors output - target go into gradientNet's output layer (for
    // a softmax output layer y * T - t, T the sum of the row's targets: the
    // derivatives of the categorical cross-entropy with respect to its net
    // inputs, which err receives with the outputs). target holds as many
    // values as the output layer has neurons.
    void CalcOutputErrors(const double* input, const double* target, TErrorObj* err);
    // The same for a row of weight weight: err receives it as a weighted
    // pattern (TErrorObj::AddWeightedPattern); the output errors are those
    // of any row (BackPropagate weighs the deltas).
    void CalcOutputErrors(const double* input, const double* target, TErrorObj* err, double weight);
    // Turns layer's errors into deltas and passes errors and gradient
    // contributions down through the connected blocks from lower layers.
    void BackPropagateLayer(int layer, int crossEntropy);
    // BackPropagateLayer for every layer, the highest first.
    void BackPropagate(int crossEntropy);
    // The same for a row of weight weight: the output layer's deltas, formed
    // as for any row, are each multiplied by the weight before they pass
    // down, so that every gradient term and every error below counts with
    // it.
    void BackPropagate(int crossEntropy, double weight);

private:
    // Multiplies the errors of layer by its function's derivative; false
    // when the function has no derivative rule.
    bool FormDeltas(int layer, int crossEntropy);
    // CalcOutputErrors with the row's weight, or none (null).
    void OutputErrors(const double* input, const double* target, TErrorObj* err,
                      const double* weight);

    TBasicNetwork* network;
    TBasicNetwork* gradientNet;
    TrainingArithmetic arithmetic;
    std::vector<double> outputs;           // the forward pass's outputs, reused per pattern
    const double* outputWeight = nullptr;  // the row's weight while BackPropagate runs
};

// Row buffers for reading data with the cursor, zero-filled and large enough
// for what a row delivers and what network reads, so that a data set that
// does not fit the network is never read past.
void SizeRowBuffers(TBasicNetwork* network, const Data* data, std::vector<double>* input,
                    std::vector<double>* target);

#endif
