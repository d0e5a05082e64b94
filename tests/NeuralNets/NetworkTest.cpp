/*
 * Exercises the network classes: the square grid of connection blocks indexed by (from layer, to
 * layer), the flat weight vector that SetWeights and WeightVector read and write in a fixed block
 * order, the forward pass in Recall, and the edits that reshape a network (pruning, adding and
 * removing neurons and layers, copying). Networks are built from layer sizes, wired with Connect,
 * filled through the weight vector, then recalled and inspected. The random generator state is
 * shared by all tests, so any test that checks drawn values first sets it with SetRandomState. The
 * death tests match the exact assertion texts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "NeuralNets/NetTestTools.h"
#include "NeuralNets/Support/TRandom.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TConnectedNetwork.h"
#include "NeuralNets/TMLPNetwork.h"

namespace {

// w_k = k + 1 along the weight vector of mask.
void NumberWeights(TBasicNetwork& net, int mask) {
    // The vector is sized by the count for the given mask, so weights 1, 2, … N land one per slot
    // and any weight read back later names its own position, e.g. 1..13 for the biased {2, 3, 1}
    // MLP.
    std::vector<double> w(static_cast<size_t>(net.GetNumWeights(mask)));
    for (size_t k = 0; k < w.size(); ++k) w[k] = static_cast<double>(k + 1);
    net.SetWeights(w.data(), mask);
}

// The constructor only allocates the grid: both the input and output positions are set, yet no
// layer is stored.
TEST(Network, FreshNetworkHasOnlyEmptyBlocksAndNoLayers) {
    TBasicNetwork net(3);
    EXPECT_EQ(net.GetNumLayers(), 3);
    EXPECT_EQ(net.GetInLayer(), 1);
    EXPECT_EQ(net.GetOutLayer(), 2);
    EXPECT_STREQ(net.GetNetworkType(), "Basic");
    EXPECT_EQ(net.GetNumWeights(0), 0);
    EXPECT_EQ(net.GetNumWeights(FMaskExists), 0);
    EXPECT_EQ(net.GetRegistry()->GetFunction("sigmoid"), ActSigmoid);
    for (int to = 0; to < 3; ++to) {
        EXPECT_EQ(net.GetLayer(to), nullptr);
        for (int from = 0; from < 3; ++from) {
            // Every pair, including pairs that go backwards or to the same layer, already has a
            // block object, so GetConnections is dereferenced without a null check.
            TBasicConnections* block = net.GetConnections(from, to);
            EXPECT_STREQ(block->GetConnectionsNType(), "Empty");
            EXPECT_EQ(block->GetFromLayer(), from);
            EXPECT_EQ(block->GetToLayer(), to);
        }
    }
    // Destroying a network whose layers were never stored is fine (the file
    // reader may give up half way).
}

// Bias layer 0 (one ActBias neuron), input layer 1 (2 neurons), output layer
// 2 (1 neuron); pairs (0, 2) and (1, 2) fully connected.
class SmallNetTest : public ::testing::Test {
protected:
    // Layer 0 becomes a bias through its activation alone, and the linear output makes Recall
    // return the raw weighted sum.
    SmallNetTest() : net(3, sizes) {
        net.GetLayer(0)->SetActFunction(ActBias);
        net.GetLayer(2)->SetActFunction(ActLinear);
        net.Connect(0, 2);
        net.Connect(1, 2);
    }

    double Recall(double x0, double x1) {
        const double input[] = {x0, x1};
        // Starting from -1 makes a Recall that never writes the output visible.
        double output = -1.0;
        net.Recall(input, &output);
        return output;
    }

    // Bias, two inputs, one output.
    static constexpr int sizes[3] = {1, 2, 1};
    TConnectedNetwork net;
};

TEST_F(SmallNetTest, WeightVectorAndRecall) {
    ASSERT_EQ(net.GetNumWeights(0), 3);
    // Blocks are ordered by from layer, so the bias block comes before the input block.
    const double w[] = {0.5, 2.0, -1.0};  // [w(bias->out), w(in0->out), w(in1->out)]
    EXPECT_EQ(net.SetWeights(w, 0), 3);
    // GetWeight takes (from neuron, to neuron) within the block, as the next two checks show.
    EXPECT_EQ(*net.GetConnections(0, 2)->GetWeight(0, 0), 0.5);
    EXPECT_EQ(*net.GetConnections(1, 2)->GetWeight(0, 0), 2.0);
    EXPECT_EQ(*net.GetConnections(1, 2)->GetWeight(1, 0), -1.0);
    EXPECT_EQ(Recall(3.0, 4.0), 2.5);  // 0.5 + 2 * 3 - 1 * 4

    net.GetLayer(2)->SetActFunction(ActSigmoid);
    // e^-2.5 rounded correctly is 0x1.50385c094f425p-4 (MPFR).
    EXPECT_EQ(Recall(3.0, 4.0), 1.0 / (1.0 + 0x1.50385c094f425p-4));
}

// Connect(2, 1) adds a 2×1 block, so the vector grows from 3 to 5 weights.
TEST_F(SmallNetTest, BlockToALowerLayerIsInTheVectorButNotInTheForwardPass) {
    net.Connect(2, 1);  // from the output layer back to the input layer
    ASSERT_EQ(net.GetNumWeights(0), 5);
    const double w[] = {0.5, 2.0, -1.0, 7.0, 8.0};
    net.SetWeights(w, 0);
    // Block (from 2, to 1) comes after every block from layers 0 and 1.
    EXPECT_EQ(*net.GetConnections(2, 1)->GetWeight(0, 0), 7.0);
    // Index (0, 1) is output neuron 0 feeding input neuron 1.
    EXPECT_EQ(*net.GetConnections(2, 1)->GetWeight(0, 1), 8.0);
    // The result equals the three forward weights alone, so the nonzero backward block is never
    // read by Recall.
    EXPECT_EQ(Recall(3.7, 4.0), 0.5 + 2.0 * 3.7 - 4.0);
    // The input layer copied its input unchanged.
    EXPECT_EQ(net.GetLayer(1)->GetValues()[0], 3.7);
}

// Connect on a pair that is already connected leaves the existing block and its weights in place.
TEST_F(SmallNetTest, ConnectKeepsWeightsAndDisconnectLosesThem) {
    const double w[] = {0.5, 2.0, -1.0};
    net.SetWeights(w, 0);
    net.Connect(1, 2);
    EXPECT_EQ(WeightVector(net, 0), (std::vector<double>{0.5, 2.0, -1.0}));
    net.Disconnect(1, 2);
    // Disconnect swaps in an Empty block, which holds no weights, so both input weights drop out
    // of the vector.
    EXPECT_STREQ(net.GetConnections(1, 2)->GetConnectionsNType(), "Empty");
    EXPECT_EQ(WeightVector(net, 0), (std::vector<double>{0.5}));
    net.Connect(1, 2);
    EXPECT_STREQ(net.GetConnections(1, 2)->GetConnectionsNType(), "FullyConnected");
    // A fresh block starts with zero weights; the old values are gone.
    EXPECT_EQ(WeightVector(net, 0), (std::vector<double>{0.5, 0.0, 0.0}));
}

TEST(Network, InputLayersOutOfPlaceWarnOnEveryPattern) {
    // Layer 0 a bias, layer 1 a plain layer at the input position, layer 2 an
    // input layer that is not at the input position.
    TBasicNetwork net(3);
    // Layer 1 sits at the input position but is a plain layer, and layer 2, the output position,
    // holds an input layer.
    net.SetLayer(0, new TSimpleLayer(&net, 0, 1));
    net.SetLayer(1, new TSimpleLayer(&net, 1, 1));
    net.SetLayer(2, new TSimpleInputLayer(&net, 2, 1));
    net.GetLayer(0)->SetActFunction(ActBias);
    net.GetLayer(1)->SetActFunction(ActLinear);
    net.Connect(0, 1);
    *net.GetConnections(0, 1)->GetWeight(0, 0) = 0.5;
    net.Connect(1, 2);
    *net.GetConnections(1, 2)->GetWeight(0, 0) = 3.0;

    const double input[] = {2.0};
    double output = -1.0;
    // Both Recalls go into one capture; each pattern prints both warnings again rather than once
    // per network.
    testing::internal::CaptureStderr();
    net.Recall(input, &output);
    net.Recall(input, &output);
    std::string warnings = testing::internal::GetCapturedStderr();
    const std::string once =
        "!Warning: changed input layer (TSimpleLayer)\n"
        "!Warning: changed input layer (TSimpleInputLayer)\n";
    EXPECT_EQ(warnings, once + once);
    // The plain layer at the input position takes the pattern and also adds its incoming block: 2
    // + 1 × 0.5.
    EXPECT_EQ(net.GetLayer(1)->GetValues()[0], 2.5);  // input 2 plus bias 1 * 0.5
    // The input layer at the output position ignores its incoming block.
    EXPECT_EQ(output, 0.0);                           // zeros, no blocks read
}

TEST(Network, WeightVectorRoundTripAndRandomize) {
    const int sizes[] = {2, 3, 1};
    // 2·3 + 3·1 weights between layers plus 3 + 1 from the bias neuron gives 13.
    TMLPNetwork net(3, sizes, true);
    SetRandomState(1);
    net.Randomize(-1.0, 1.0);
    std::vector<double> w = WeightVector(net, 0);
    ASSERT_EQ(w.size(), 13u);
    for (double x : w) {
        EXPECT_GE(x, -1.0);
        // The upper bound is exclusive: values fall in [lo, hi).
        EXPECT_LT(x, 1.0);
    }
    std::vector<double> shuffled(w.rbegin(), w.rend());
    // SetWeights reports how many weights it consumed, whatever their values.
    EXPECT_EQ(net.SetWeights(shuffled.data(), 0), 13);
    EXPECT_EQ(net.SetWeights(w.data(), 0), 13);
    EXPECT_EQ(WeightVector(net, 0), w);

    // Equal bounds: trainable weights become lo, frozen ones keep their value,
    // nothing is drawn.
    *net.GetConnections(2, 3)->GetWeight(1, 0) = 0.75;
    // Only mask 0 hides the frozen weight below, so that vector has 12 entries instead of 13.
    net.GetConnections(2, 3)->SetUntrainable(1, 0);
    uint32_t state = GetRandomState();
    net.Randomize(0.0, 0.0);
    // An unchanged generator state proves that equal bounds draw nothing.
    EXPECT_EQ(GetRandomState(), state);
    EXPECT_EQ(WeightVector(net, 0), std::vector<double>(12, 0.0));
    EXPECT_EQ(*net.GetConnections(2, 3)->GetWeight(1, 0), 0.75);
}

TEST(Network, CopiesShareNothing) {
    const int sizes[] = {2, 3, 1};
    TMLPNetwork mlp(3, sizes, true);
    NumberWeights(mlp, 0);
    const double input[] = {0.3, -0.2};
    double expected = 0.0;
    mlp.Recall(input, &expected);

    // Constructing a TBasicNetwork from an MLP keeps the layers, blocks and weights but reports
    // the basic type.
    TBasicNetwork copy(mlp);
    EXPECT_STREQ(copy.GetNetworkType(), "Basic");
    EXPECT_EQ(copy.GetInLayer(), 1);
    EXPECT_EQ(copy.GetOutLayer(), 3);
    EXPECT_NE(copy.GetRegistry(), mlp.GetRegistry());
    for (int i = 0; i < 4; ++i) {
        TBasicLayer* layer = copy.GetLayer(i);
        EXPECT_EQ(layer->GetNetwork(), &copy);
        EXPECT_STREQ(layer->GetLayerType(), mlp.GetLayer(i)->GetLayerType());
        for (int n = 0; n < layer->GetNumNeurons(); ++n) {
            // Each neuron's output pointer points into its own layer's value array in the copy,
            // and those values start at zero although the source has just been recalled.
            EXPECT_EQ(layer->GetNeuron(n)->GetOutput(), layer->GetValues() + n);
            EXPECT_EQ(layer->GetValues()[n], 0.0);
        }
        for (int from = 0; from < 4; ++from) {
            EXPECT_EQ(copy.GetConnections(from, i)->GetNetwork(), &copy);
            // Blocks are distinct objects that point back to the copy, so editing one cannot touch
            // the source.
            EXPECT_NE(copy.GetConnections(from, i), mlp.GetConnections(from, i));
        }
    }
    double output = 0.0;
    copy.Recall(input, &output);
    EXPECT_EQ(output, expected);

    *copy.GetConnections(1, 2)->GetWeight(0, 0) = 100.0;
    copy.GetLayer(3)->SetActFunction(ActTanh);
    // Block (1, 2) was numbered 5..10, so the source still holds 5 after the copy's weight was set
    // to 100.
    EXPECT_EQ(*mlp.GetConnections(1, 2)->GetWeight(0, 0), 5.0);
    EXPECT_EQ(mlp.GetLayer(3)->GetActFunction(), ActSigmoid);
    mlp.Recall(input, &output);
    EXPECT_EQ(output, expected);

    // Assignment replaces everything; assigning a network to itself changes
    // nothing.
    TBasicNetwork other(2);
    // Gives the target its own layers first, so the assignment must replace an already populated
    // network.
    StoreSimpleLayers(other, {1, 1});
    other = mlp;
    // Going through a reference makes the self-assignment call operator= on the same object.
    TBasicNetwork& alias = other;
    other = alias;
    EXPECT_EQ(other.GetNumLayers(), 4);
    EXPECT_EQ(WeightVector(other, 0), WeightVector(mlp, 0));
    EXPECT_EQ(other.GetLayer(2)->GetNetwork(), &other);
    other.Recall(input, &output);
    EXPECT_EQ(output, expected);
}

TEST(Network, PruneNodesRemovesHiddenNeuronsWithoutOutgoingWeights) {
    const int sizes[] = {2, 3, 1};
    TMLPNetwork net(3, sizes, true);
    // FMaskExists numbers every existing weight, including ones that mask 0 would skip.
    NumberWeights(net, FMaskExists);
    // Vector order: (0->2) 1..3, (0->3) 4, (1->2) 5..10 to-neuron outer,
    // (2->3) 11..13. Hidden neuron 2: bias weight 3, input weights 9 and 10,
    // outgoing weight 13.
    net.GetConnections(2, 3)->Prune(1, 0);  // hidden neuron 1 loses its only outgoing weight
    // Only hidden neuron 1 loses its outgoing weight, so exactly one neuron goes; the weights of
    // old neuron 2 now sit at index 1.
    EXPECT_EQ(net.PruneNodes(), 1);
    ASSERT_EQ(net.GetLayer(2)->GetNumNeurons(), 2);
    EXPECT_EQ(*net.GetConnections(0, 2)->GetWeight(0, 1), 3.0);
    EXPECT_EQ(*net.GetConnections(1, 2)->GetWeight(0, 1), 9.0);
    EXPECT_EQ(*net.GetConnections(1, 2)->GetWeight(1, 1), 10.0);
    EXPECT_EQ(*net.GetConnections(2, 3)->GetWeight(1, 0), 13.0);
    EXPECT_EQ(net.GetNumWeights(0), 9);  // 13 less 2 input, 1 bias and the pruned weight
    // A second pass finds nothing left to remove and returns 0.
    EXPECT_EQ(net.PruneNodes(), 0);

    // A bias neuron without outgoing weights goes too; the input layer stays.
    TMLPNetwork biased(3, sizes, true);
    // After these three disconnects the bias neuron and both inputs have no outgoing weights,
    // while the hidden layer still feeds the output; only the bias neuron is counted.
    biased.Disconnect(0, 2);
    biased.Disconnect(0, 3);
    biased.Disconnect(1, 2);
    EXPECT_EQ(biased.PruneNodes(), 1);
    EXPECT_EQ(biased.GetLayer(0)->GetNumNeurons(), 0);
    EXPECT_EQ(biased.GetLayer(1)->GetNumNeurons(), 2);
}

TEST(Network, AddNeuronDrawsInBlockOrderOrAddsAbsentWeights) {
    const int sizes[] = {2, 3, 1};
    TMLPNetwork net(3, sizes, true);
    SetRandomState(3);
    // With the last argument false the new neuron gets no weights: no draw happens and both weight
    // counts stay at 13.
    net.AddNeuron(2, 1, -1.0, 1.0, false);
    EXPECT_EQ(GetRandomState(), 3u);
    EXPECT_EQ(net.GetLayer(2)->GetNumNeurons(), 4);
    EXPECT_EQ(net.GetNumWeights(0), 13);
    EXPECT_EQ(net.GetNumWeights(FMaskExists), 13);

    // Attached: one draw per new weight, layer pairs (0, 2), (1, 2), (2, 3).
    SetRandomState(3);
    std::vector<double> draws;
    // Replaying the same seed yields the four values the attached insert must consume, in the same
    // order.
    for (int i = 0; i < 4; ++i) draws.push_back(KRandomDraw(-1.0, 1.0));
    uint32_t after = GetRandomState();
    SetRandomState(3);
    // Four new weights: bias to neuron, two inputs to neuron, neuron to output, so 13 + 4 = 17.
    net.AddNeuron(2, 0, -1.0, 1.0, true);
    EXPECT_EQ(GetRandomState(), after);
    EXPECT_EQ(net.GetNumWeights(0), 17);
    EXPECT_EQ(*net.GetConnections(0, 2)->GetWeight(0, 0), draws[0]);
    EXPECT_EQ(*net.GetConnections(1, 2)->GetWeight(0, 0), draws[1]);
    EXPECT_EQ(*net.GetConnections(1, 2)->GetWeight(1, 0), draws[2]);
    EXPECT_EQ(*net.GetConnections(2, 3)->GetWeight(0, 0), draws[3]);
}

TEST(Network, LayerConnectedToItselfFollowsBothInsertionAndRemoval) {
    const int sizes[] = {2, 3, 1};
    TMLPNetwork net(3, sizes, true);
    net.Connect(2, 2);
    TBasicConnections* self = net.GetConnections(2, 2);
    for (int f = 0; f < 3; ++f) {
        // Each weight encodes its position as 10·from + to, so moves after reshaping can be
        // traced.
        for (int t = 0; t < 3; ++t) *self->GetWeight(f, t) = 10.0 * f + t;
    }
    std::vector<double> before = WeightVector(net, 0);
    net.AddNeuron(2, 3, -1.0, 1.0, true);
    // Appending at index 3 grows the self block from 3×3 to 4×4 without moving existing entries,
    // so (2, 1) still holds 21.
    EXPECT_EQ(self->GetNumWeights(FMaskExists), 16);
    EXPECT_EQ(*self->GetWeight(2, 1), 21.0);
    net.RemoveNeuron(2, 3);
    // Removing the appended neuron drops its row and column in every block, giving back the exact
    // earlier vector.
    EXPECT_EQ(WeightVector(net, 0), before);
    // Removing neuron 0 removes row 0 and column 0: old (1, 1) = 11 becomes (0, 0), old (2, 1) =
    // 21 becomes (1, 0), old (1, 2) = 12 becomes (0, 1).
    net.RemoveNeuron(2, 0);
    EXPECT_EQ(self->GetNumWeights(FMaskExists), 4);
    EXPECT_EQ(*self->GetWeight(0, 0), 11.0);
    EXPECT_EQ(*self->GetWeight(1, 0), 21.0);
    EXPECT_EQ(*self->GetWeight(0, 1), 12.0);
}

TEST(Network, InsertAndRemoveLayerRenumberLayersAndBlocks) {
    const int sizes[] = {2, 3, 1};
    TMLPNetwork net(3, sizes, true);
    NumberWeights(net, 0);
    std::vector<double> before = WeightVector(net, 0);

    // The layer is built with number 0, but insertion renumbers it and its neurons to 3, and the
    // old output layer moves to 4.
    net.InsertLayer(3, new TGainLayer(&net, 0, 2, 1.0));
    ASSERT_EQ(net.GetNumLayers(), 5);
    EXPECT_EQ(net.GetInLayer(), 1);
    EXPECT_EQ(net.GetOutLayer(), 4);
    EXPECT_EQ(net.GetLayer(3)->GetLayerNumber(), 3);
    EXPECT_EQ(net.GetLayer(3)->GetNeuron(1)->GetLayerNumber(), 3);
    EXPECT_EQ(net.GetLayer(4)->GetNeuron(0)->GetLayerNumber(), 4);
    for (int to = 0; to < 5; ++to) {
        for (int from = 0; from < 5; ++from) {
            TBasicConnections* block = net.GetConnections(from, to);
            EXPECT_EQ(block->GetFromLayer(), from);
            EXPECT_EQ(block->GetToLayer(), to);
            // Blocks touching the new layer are created unconnected, which is why the weight
            // vector is unchanged.
            if (from == 3 || to == 3) {
                EXPECT_FALSE(block->IsConnected());
            }
        }
    }
    // The former (2, 3) block keeps its type after moving to (2, 4).
    EXPECT_STREQ(net.GetConnections(2, 4)->GetConnectionsNType(), "Pruneable");
    EXPECT_EQ(WeightVector(net, 0), before);

    // Removal reverses the insertion: the output goes back to 3 and each block's to layer is
    // renumbered again.
    net.RemoveLayer(3);
    EXPECT_EQ(net.GetNumLayers(), 4);
    EXPECT_EQ(net.GetOutLayer(), 3);
    EXPECT_EQ(net.GetConnections(2, 3)->GetToLayer(), 3);
    EXPECT_EQ(WeightVector(net, 0), before);

    // Inserting below the input layer moves the input and output layers up.
    TBasicLayer* front = new TSimpleLayer(&net, 0, 1);
    front->SetActFunction(ActBias);
    // Inserting at 0 shifts every later layer up by one, including the input position.
    net.InsertLayer(0, front);
    EXPECT_EQ(net.GetInLayer(), 2);
    EXPECT_EQ(net.GetOutLayer(), 4);
    const double input[] = {1.0, 2.0};
    double output = 0.0;
    net.Recall(input, &output);  // still a working network
    EXPECT_GT(output, 0.0);
}

TEST(Network, NeuronsAreNumberedAcrossLayers) {
    const int sizes[] = {2, 3, 1};
    TMLPNetwork net(3, sizes, true);
    // Global numbering runs through layers in order: 1 + 2 + 3 + 1 = 7, so index 5 is the third
    // hidden neuron (1 + 2 + 2).
    ASSERT_EQ(net.GetNumNeurons(), 7);
    EXPECT_EQ(net.GetNeuron(0), net.GetLayer(0)->GetNeuron(0));
    EXPECT_EQ(net.GetNeuron(2), net.GetLayer(1)->GetNeuron(1));
    EXPECT_EQ(net.GetNeuron(5), net.GetLayer(2)->GetNeuron(2));
    EXPECT_EQ(net.GetNeuron(6), net.GetLayer(3)->GetNeuron(0));
}

TEST(NetworkDeathTest, PreconditionsOfReshapingAndCopying) {
    const int sizes[] = {2, 3, 1};
    TMLPNetwork net(3, sizes, true);
    // Parentheses are escaped because the death-test message is matched as a regular expression.
    EXPECT_DEATH(net.GetNeuron(7), "Assertion failed: index < GetNumNeurons\\(\\)");
    EXPECT_DEATH(net.AddNeuron(3, 0, 0.0, 0.0, true), "Assertion failed: LayerNum != outLayer");
    EXPECT_DEATH(net.RemoveNeuron(1, 0), "Assertion failed: LayerNum != inLayer");
    EXPECT_DEATH(net.RemoveNeuron(2, 3), "Assertion failed: node < layer->GetNumNeurons\\(\\)");
    EXPECT_DEATH(net.RemoveLayer(1), "Assertion failed: LayerNum != inLayer");
    EXPECT_DEATH(net.InsertLayer(5, new TSimpleLayer(&net, 5, 1)),
                 "Assertion failed: LayerNum <= numLayers");
    // This MLP network aborts here, whereas TConnectedNetwork hands out an iterator in the tests
    // below.
    EXPECT_DEATH(net.NewInAllArcsIterator(), "Assertion failed: NewInAllArcsIterator");
    TBasicNetwork partial(2);
    partial.SetLayer(0, new TSimpleLayer(&partial, 0, 1));
    // Layer 1 of the partial network was never stored, and copying it aborts.
    EXPECT_DEATH(TBasicNetwork copy(partial), "Assertion failed: x.layers\\[i\\] != nullptr");
}

struct MlpCase {
    bool bias;
    int layer0Neurons;
    int numWeights;
    // Pairs whose blocks must be connected; every other pair must be empty.
    std::vector<std::pair<int, int>> connected;  // (from, to)
};

TEST(MLPNetwork, CompleteConstructorBuildsTheStandardNetwork) {
    // With a bias: 2 * 3 + 3 * 1 weights between layers, plus 3 + 1 bias
    // weights = 13; without: 9.
    const MlpCase cases[] = {
        {true, 1, 13, {{1, 2}, {2, 3}, {0, 2}, {0, 3}}},
        {false, 0, 9, {{1, 2}, {2, 3}}},
    };
    const int sizes[] = {2, 3, 1};
    for (const MlpCase& c : cases) {
        TMLPNetwork net(3, sizes, c.bias);
        EXPECT_STREQ(net.GetNetworkType(), "MLP");
        EXPECT_EQ(net.HasBias(), c.bias);
        ASSERT_EQ(net.GetNumLayers(), 4);
        EXPECT_EQ(net.GetInLayer(), 1);
        EXPECT_EQ(net.GetOutLayer(), 3);
        const char* kinds[] = {"Simple", "Input", "Gain", "Gain"};
        const int counts[] = {c.layer0Neurons, 2, 3, 1};
        // Without a bias, layer 0 still exists but has no neurons and the null activation.
        const ActFunction fns[] = {c.bias ? ActBias : ActNull, ActLinear, ActSigmoid, ActSigmoid};
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ(net.GetLayer(i)->GetLayerType(), kinds[i]) << i;
            EXPECT_EQ(net.GetLayer(i)->GetNumNeurons(), counts[i]) << i;
            EXPECT_EQ(net.GetLayer(i)->GetActFunction(), fns[i]) << i;
        }
        for (int to = 0; to < 4; ++to) {
            for (int from = 0; from < 4; ++from) {
                bool expected = false;
                for (const auto& pair : c.connected) expected |= pair == std::make_pair(from, to);
                EXPECT_EQ(net.GetConnections(from, to)->IsConnected(), expected)
                    << from << "->" << to;
                if (expected) {
                    EXPECT_STREQ(net.GetConnections(from, to)->GetConnectionsNType(), "Pruneable");
                }
            }
        }
        EXPECT_EQ(net.GetNumWeights(0), c.numWeights);
        EXPECT_EQ(WeightVector(net, 0),
                  std::vector<double>(static_cast<size_t>(c.numWeights), 0.0));
        const double input[] = {1.0, -1.0};
        double output = 0.0;
        net.Recall(input, &output);
        // With all weights zero the output is sigmoid(0) for any input.
        EXPECT_EQ(output, 0.5);  // all weights 0: sigmoid(0)
    }
}

TEST(MLPNetwork, ShellConstructorLeavesLayersToTheCaller) {
    // Requested layer count 4 plus layer 0 gives 5 slots, all left empty.
    TMLPNetwork net(4, false);
    EXPECT_EQ(net.GetNumLayers(), 5);
    EXPECT_EQ(net.GetInLayer(), 1);
    EXPECT_EQ(net.GetOutLayer(), 4);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(net.GetLayer(i), nullptr);
}

class ArcsTest : public ::testing::Test {
protected:
    ArcsTest() : net(3, sizes) {}

    // Bias-sized layer 0, two inputs, three outputs; a full (1, 2) block holds 2 × 3 = 6 weights.
    static constexpr int sizes[3] = {1, 2, 3};
    TConnectedNetwork net;
};

TEST_F(ArcsTest, ConnectedNetworkLayersAndBlocks) {
    EXPECT_STREQ(net.GetNetworkType(), "Connected");
    EXPECT_STREQ(net.GetLayer(0)->GetLayerType(), "Simple");
    EXPECT_STREQ(net.GetLayer(1)->GetLayerType(), "Input");
    EXPECT_STREQ(net.GetLayer(2)->GetLayerType(), "Simple");
    EXPECT_EQ(net.GetLayer(1)->GetNumNeurons(), 2);
    net.Connect(1, 2);
    EXPECT_STREQ(net.GetConnections(1, 2)->GetConnectionsNType(), "FullyConnected");
    EXPECT_EQ(WeightVector(net, 0), std::vector<double>(6, 0.0));
}

TEST_F(ArcsTest, AllArcsIteratorWalksForwardAndBack) {
    net.Connect(1, 2);
    std::unique_ptr<TArcsIterator> arcs(net.NewInAllArcsIterator());
    // The base pointer has no Init, so the test casts to the all-arcs type.
    auto* all = static_cast<TInAllArcsIterator*>(arcs.get());
    // Arguments are (to layer, to neuron); the iterator is not valid until the first Next.
    all->Init(2, 1);
    EXPECT_FALSE(all->IsValid());
    TBasicConnections* block = net.GetConnections(1, 2);
    std::vector<std::pair<int, int>> walked;
    while (all->Next()) {
        EXPECT_TRUE(all->IsValid());
        EXPECT_EQ(all->GetToLayer(), 2);
        EXPECT_EQ(all->GetToNeuron(), net.GetLayer(2)->GetNeuron(1));
        EXPECT_EQ(all->GetFromNeuron(), net.GetLayer(1)->GetNeuron(all->GetFromNode()));
        EXPECT_EQ(all->GetWeight(), block->GetWeight(all->GetFromNode(), 1));
        walked.emplace_back(all->GetFromLayer(), all->GetFromNode());
    }
    EXPECT_EQ(walked, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
    EXPECT_FALSE(all->IsValid());
    EXPECT_FALSE(all->Next());

    // Past the end, Prev returns to the last arc; before the start, Next to
    // the first.
    ASSERT_TRUE(all->Prev());
    EXPECT_EQ(all->GetFromNode(), 1);
    ASSERT_TRUE(all->Prev());
    EXPECT_EQ(all->GetFromNode(), 0);
    EXPECT_FALSE(all->Prev());
    EXPECT_FALSE(all->Prev());
    ASSERT_TRUE(all->Next());
    EXPECT_EQ(all->GetFromLayer(), 1);
    EXPECT_EQ(all->GetFromNode(), 0);
}

TEST_F(ArcsTest, AllArcsIteratorCrossesBlocksAndSkipsUnconnectedOnes) {
    net.Connect(0, 2);
    // Blocks are walked by from layer, not in the order they were connected.
    net.Connect(2, 2);  // from the layer itself: walked like any other
    net.Connect(1, 2);
    TConnInAllArcsIterator all(&net);
    all.Init(2, 0);
    std::vector<std::pair<int, int>> walked;
    while (all.Next()) walked.emplace_back(all.GetFromLayer(), all.GetFromNode());
    EXPECT_EQ(walked,
              (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {2, 2}}));
    std::vector<std::pair<int, int>> back;
    while (all.Prev()) back.emplace_back(all.GetFromLayer(), all.GetFromNode());
    EXPECT_EQ(back,
              (std::vector<std::pair<int, int>>{{2, 2}, {2, 1}, {2, 0}, {1, 1}, {1, 0}, {0, 0}}));

    TConnInAllArcsIterator none(&net);
    // With no connected block into layer 1 both the walk and the validity check fail at once.
    none.Init(1, 0);  // nothing is connected into layer 1
    EXPECT_FALSE(none.Next());
    EXPECT_FALSE(none.CheckValid());
}

TEST_F(ArcsTest, LayerArcsIterator) {
    net.Connect(1, 2);
    TConnInLayerArcsIterator arcs(&net);
    // Arguments are (to layer, to neuron, from layer); CheckValid holds before any Next because
    // the block is connected.
    arcs.Init(2, 2, 1);
    EXPECT_TRUE(arcs.CheckValid());
    ASSERT_TRUE(arcs.Next());
    EXPECT_EQ(arcs.GetFromNode(), 0);
    EXPECT_EQ(arcs.GetWeight(), net.GetConnections(1, 2)->GetWeight(0, 2));
    ASSERT_TRUE(arcs.Next());
    EXPECT_EQ(arcs.GetFromNode(), 1);
    EXPECT_EQ(arcs.GetFromNeuron(), net.GetLayer(1)->GetNeuron(1));
    EXPECT_FALSE(arcs.Next());
    // After the failed Next, Prev gives node 0, not node 1 as the all-arcs iterator would.
    ASSERT_TRUE(arcs.Prev());
    EXPECT_EQ(arcs.GetFromNode(), 0);
    EXPECT_FALSE(arcs.Prev());

    // Re-initialising onto an unconnected pair makes the same iterator empty.
    arcs.Init(2, 0, 0);  // pair (0, 2) is not connected: no arc
    EXPECT_FALSE(arcs.CheckValid());
    EXPECT_FALSE(arcs.Next());
}

}  // namespace
