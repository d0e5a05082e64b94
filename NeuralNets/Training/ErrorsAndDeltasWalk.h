#ifndef NEURALNETS_ERRORSANDDELTASWALK_H
#define NEURALNETS_ERRORSANDDELTASWALK_H

#include "NeuralNets/Training/TrainingOptions.h"

class TBasicNetwork;

// Back-propagation over the block (fromLayer -> toLayer) of network against
// the same block of gradientNet, a structure copy of network, to-neuron
// outer and from-neuron inner:
//   error[f]    += w * delta[t]        (gradientNet's values of fromLayer)
//   gradient(w) += delta[t] * out[f]   (out: the network's values of fromLayer)
// with delta the values of gradientNet's toLayer. With the sound arithmetic
// every existing weight w(f -> t) passes its error back and only trainable
// ones add to their gradient: exactly the walk of a
// TIterateObj2ErrorsThroughFrozen visitor through Iterate2 with mask
// FMaskExists. With the legacy arithmetic only existing trainable weights
// are walked: exactly a TIterateObj2ErrorsAndDeltas visitor through Iterate2
// with mask 0. Same order, same selection, same arithmetic, done as a direct
// loop over the rows of the weight blocks' storage (TMatrixConnections),
// without a call per weight.
//
// Returns false, and does nothing, when the block holds no weight matrix;
// the caller then walks it with the visitor. fromLayer must differ from toLayer.
bool WalkErrorsAndDeltas(TBasicNetwork* network, TBasicNetwork* gradientNet, int fromLayer,
                         int toLayer, TrainingArithmetic arithmetic);

#endif
