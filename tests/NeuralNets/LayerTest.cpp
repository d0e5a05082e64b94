/*
 * Tests for the layers and neurons of a basic network. A neuron's output is a pointer into its
 * layer's value array, and each test checks that this link and the neuron's index survive cloning,
 * insertion and removal. A layer's activation function is derived from its neurons: one shared
 * function, ActError when none is set, nullptr when they differ, and ActNull for a layer with no
 * neurons. Gain neurons hold one parameter, which cloning copies and insertion fills from neuron
 * 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "NeuralNets/NetTestTools.h"
#include "NeuralNets/TBasicNetwork.h"

namespace {

// Every neuron sits at its place: index, layer number, owner, own cell.
void ExpectPlaced(TBasicLayer* layer) {
    // The neuron's output must be cell i of the layer's own value array, so writes through either
    // one reach the same storage.
    for (int i = 0; i < layer->GetNumNeurons(); ++i) {
        TBasicNeuron* neuron = layer->GetNeuron(i);
        EXPECT_EQ(neuron->GetIndex(), i);
        EXPECT_EQ(neuron->GetLayerNumber(), layer->GetLayerNumber());
        EXPECT_EQ(neuron->GetLayer(), layer);
        EXPECT_EQ(neuron->GetOutput(), layer->GetValues() + i);
    }
}

// Only room for one double, so this only suits neurons with at most one parameter; a neuron with
// no parameters leaves 0.0.
double Gain(TBasicLayer* layer, int i) {
    double gain = 0.0;
    layer->GetNeuron(i)->GetParameters(&gain);
    return gain;
}

TEST(Layer, EmptyLayerReportsNullFunctionAndComputesNothing) {
    TBasicNetwork net(3);
    // Sizes {1, 1, 0} make layer 2 a layer with no neurons.
    StoreSimpleLayers(net, {1, 1, 0});
    TBasicLayer* empty = net.GetLayer(2);
    EXPECT_EQ(empty->GetActFunction(), ActNull);
    // A second call must give the same answer as the first.
    EXPECT_EQ(empty->GetActFunction(), ActNull);
    // With no neurons, Compute must not read its input, so nullptr is accepted.
    empty->Compute(nullptr);
    EXPECT_EQ(empty->GetNumNeurons(), 0);
}

TEST(Layer, CommonFunctionFollowsTheNeurons) {
    LayerHolder layer(new TSimpleLayer(nullptr, 2, 3));
    // ActError here, unlike ActNull for an empty layer: the neurons exist but none has a function.
    EXPECT_EQ(layer->GetActFunction(), ActError);  // nothing set yet
    for (int i = 0; i < 3; ++i) layer->GetNeuron(i)->SetActFunction(ActSigmoid);
    EXPECT_EQ(layer->GetActFunction(), ActSigmoid);
    layer->GetNeuron(1)->SetActFunction(ActTanh);
    // nullptr marks neurons whose functions differ.
    EXPECT_EQ(layer->GetActFunction(), nullptr);

    // Setting the layer's function and then one neuron's: the answer is
    // recomputed, not the stale cached one.
    layer->SetActFunction(ActLinear);
    EXPECT_EQ(layer->GetActFunction(), ActLinear);
    layer->GetNeuron(2)->SetActFunction(ActBias);
    EXPECT_EQ(layer->GetActFunction(), nullptr);
}

TEST(Layer, ActivateUsesEachNeuronsFunction) {
    LayerHolder layer(new TSimpleLayer(nullptr, 0, 3));
    layer->SetActFunction(ActLinear);
    layer->GetNeuron(0)->SetActFunction(ActBias);
    layer->GetNeuron(2)->SetActFunction(ActSaturatedLinear);
    double* cells = layer->GetValues();
    cells[0] = 5.0;
    cells[1] = -2.0;
    cells[2] = 7.0;
    // Bias gives 1 whatever the input (5), linear keeps -2, and saturated linear clips 7 to 1.
    layer->Activate(cells);  // in place, as in the forward step
    EXPECT_EQ(cells[0], 1.0);
    EXPECT_EQ(cells[1], -2.0);
    EXPECT_EQ(cells[2], 1.0);
}

TEST(Layer, CloneOfGainLayerCopiesFunctionsGainsAndShapeButNotValues) {
    TBasicNetwork owner(1);
    // Layer number 2, three neurons, starting gain 1.0.
    LayerHolder layer(new TGainLayer(nullptr, 2, 3, 1.0));
    layer->SetActFunction(ActSigmoidGain);
    layer->GetNeuron(1)->SetActFunction(ActTanhGain);
    const double gains[] = {0.5, 2.0, -3.0};
    for (int i = 0; i < 3; ++i) layer->GetNeuron(i)->SetParameters(&gains[i]);
    const int dims[] = {3, 1};
    layer->SetDimensions(2, dims);
    // Cell 1 is set only to show that the clone starts with zeroed values.
    layer->GetValues()[1] = 9.0;

    // The clone belongs to the network passed in, not to the source layer's network, which is
    // nullptr here.
    LayerHolder copy(layer->Clone(&owner));
    EXPECT_STREQ(copy->GetLayerType(), "Gain");
    EXPECT_EQ(copy->GetNetwork(), &owner);
    EXPECT_EQ(copy->GetLayerNumber(), 2);
    ExpectPlaced(copy.get());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Gain(copy.get(), i), gains[i]);
        EXPECT_EQ(copy->GetNeuron(i)->GetActFunction(), layer->GetNeuron(i)->GetActFunction());
        EXPECT_EQ(copy->GetValues()[i], 0.0);
    }
    int copiedDims[2] = {0, 0};
    ASSERT_EQ(copy->GetNumDimensions(), 2);
    copy->GetDimensions(copiedDims);
    EXPECT_EQ(copiedDims[0], 3);
    EXPECT_EQ(copiedDims[1], 1);

    // The copy shares nothing.
    const double other = 8.0;
    // Changing the copy's gain must leave the source at 0.5, so gains are held separately.
    copy->GetNeuron(0)->SetParameters(&other);
    EXPECT_EQ(Gain(layer.get(), 0), 0.5);
}

TEST(Layer, CloneKeepsTheKindOfEveryLayer) {
    TBasicNetwork owner(2);
    LayerHolder simple(new TSimpleLayer(nullptr, 0, 2));
    LayerHolder input(new TSimpleInputLayer(nullptr, 1, 2));
    LayerHolder simpleCopy(simple->Clone(&owner));
    LayerHolder inputCopy(input->Clone(&owner));
    EXPECT_STREQ(simpleCopy->GetLayerType(), "Simple");
    EXPECT_STREQ(inputCopy->GetLayerType(), "Input");
    // A cloned input layer still reports ActLinear for all its neurons.
    EXPECT_EQ(inputCopy->GetActFunction(), ActLinear);
    ExpectPlaced(inputCopy.get());
}

TEST(Layer, RemoveNeuronShiftsTheLaterNeuronsDown) {
    LayerHolder layer(new TSimpleLayer(nullptr, 1, 3));
    layer->GetNeuron(0)->SetActFunction(ActLinear);
    layer->GetNeuron(1)->SetActFunction(ActSigmoid);
    layer->GetNeuron(2)->SetActFunction(ActTanh);
    layer->RemoveNeuron(0);
    ASSERT_EQ(layer->GetNumNeurons(), 2);
    EXPECT_EQ(layer->GetNeuron(0)->GetActFunction(), ActSigmoid);
    EXPECT_EQ(layer->GetNeuron(1)->GetActFunction(), ActTanh);
    // After removal, the indices and output cells are renumbered 0 and 1.
    ExpectPlaced(layer.get());
}

TEST(Layer, InsertNeuronIntoGainLayerTakesGainOfNeuronZero) {
    LayerHolder layer(new TGainLayer(nullptr, 1, 2, 1.0));
    layer->SetActFunction(ActSigmoidGain);
    const double gains[] = {2.5, 4.0};
    layer->GetNeuron(0)->SetParameters(&gains[0]);
    layer->GetNeuron(1)->SetParameters(&gains[1]);
    // The new neuron goes in at index 1 and takes neuron 0's gain (2.5), not its right-hand
    // neighbour's (4.0).
    layer->InsertNeuron(1);
    ASSERT_EQ(layer->GetNumNeurons(), 3);
    EXPECT_EQ(Gain(layer.get(), 0), 2.5);
    EXPECT_EQ(Gain(layer.get(), 1), 2.5);  // the new neuron
    EXPECT_EQ(Gain(layer.get(), 2), 4.0);
    EXPECT_EQ(layer->GetNeuron(1)->GetActFunction(), ActSigmoidGain);
    ExpectPlaced(layer.get());
}

TEST(Layer, InsertedNeuronGetsCommonFunctionOrNone) {
    // Mixed functions: the new neuron has no function yet.
    LayerHolder mixed(new TSimpleLayer(nullptr, 1, 2));
    mixed->GetNeuron(0)->SetActFunction(ActLinear);
    mixed->GetNeuron(1)->SetActFunction(ActTanh);
    // Index 2 equals the neuron count, so this appends at the end.
    mixed->InsertNeuron(2);
    EXPECT_EQ(mixed->GetNeuron(2)->GetActFunction(), ActError);

    // An empty layer reports ActNull, which is never given to a neuron.
    LayerHolder empty(new TGainLayer(nullptr, 1, 0, 1.0));
    EXPECT_EQ(empty->GetActFunction(), ActNull);
    empty->InsertNeuron(0);
    EXPECT_EQ(empty->GetNeuron(0)->GetActFunction(), ActError);
    // With no neuron 0 to copy, the new neuron takes the constructor's gain of 1.0.
    EXPECT_EQ(Gain(empty.get(), 0), 1.0);
    // The layer now has one neuron without a function, so it reports ActError instead of ActNull.
    EXPECT_EQ(empty->GetActFunction(), ActError);
}

TEST(Neuron, ParametersOfPlainAndGainNeurons) {
    LayerHolder simple(new TSimpleLayer(nullptr, 0, 1));
    LayerHolder gain(new TGainLayer(nullptr, 0, 1, 1.5));
    EXPECT_EQ(simple->GetNeuron(0)->GetNumParameters(), 0);
    EXPECT_EQ(gain->GetNeuron(0)->GetNumParameters(), 1);
    EXPECT_STREQ(gain->GetNeuron(0)->GetParameterName(0), "Gain");
    EXPECT_EQ(Gain(gain.get(), 0), 1.5);
    gain->GetNeuron(0)->SetActFunction(ActLinearGain);
    // A linear gain neuron writes 1.5 * 4 = 6 into its layer cell.
    gain->GetNeuron(0)->Activate(4.0);  // 1.5 * 4
    EXPECT_EQ(gain->GetValues()[0], 6.0);
}

TEST(NeuronDeathTest, ParameterNamesOutsideTheParameters) {
    LayerHolder simple(new TSimpleLayer(nullptr, 0, 1));
    LayerHolder gain(new TGainLayer(nullptr, 0, 1, 1.0));
    // A plain neuron has no parameters, so index 0 is already out of range; a gain neuron accepts
    // only index 0.
    EXPECT_DEATH(simple->GetNeuron(0)->GetParameterName(0), "Assertion failed");
    EXPECT_DEATH(gain->GetNeuron(0)->GetParameterName(1), "Assertion failed: i == 0");
}

}  // namespace
