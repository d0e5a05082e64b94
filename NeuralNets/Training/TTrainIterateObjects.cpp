/*
 * Defines each visitor's step per weight: the two back-propagation steps pass error down and add
 * to gradients, the penalty steps add one term to a gradient, and the update steps move the
 * trained weight.
 */
#include "NeuralNets/Training/TTrainIterateObjects.h"

void TIterateObj2ErrorsAndDeltas::Visit() {
    fromValues2[fromNode] += *weight1 * toValues2[toNode];
    *weight2 += toValues2[toNode] * fromValues1[fromNode];
}

void TIterateObj2ErrorsThroughFrozen::Visit() {
    fromValues2[fromNode] += *weight1 * toValues2[toNode];
    // A frozen weight still passes error down, but trainable == 0 leaves its gradient untouched.
    if (trainable != 0) *weight2 += toValues2[toNode] * fromValues1[fromNode];
}

void TIterateObj2CalcPenaltyTerm::Visit() {
    *weight2 += QuadPenaltyTerm(*weight1, coefElim, coefDecay, beta);
}

void TIterateObjLWFCalcPenaltyTerm::Visit() {
    *weight2 += LWFPenaltyTerm(*weight1, forgettingRate, rateOverScale);
}

void TIterateObj2Update::Visit() { *weight1 -= learningRate * *weight2; }

void TIterateObj3UpdateMomentum::Visit() {
    const double change = -learningRate * *weight2 + momentum * *weight3;
    *weight3 = change;
    *weight1 += change;
}
