// The values each kind of output neuron can give, and the first target a
// network cannot reach.

#include <gtest/gtest.h>

#include <cmath>

#include "DataObject/Data.h"
#include "NeuralNets/OutputRange.h"
#include "TestNetworks.h"

namespace {

// Two rows of targets for two outputs.
std::unique_ptr<Data> Targets(double a0, double a1, double b0, double b1) {
    auto data = std::make_unique<Data>(2, 3, 2, false);
    const double inputs[3] = {0.0, 0.0, 0.0};
    const double first[2] = {a0, a1};
    const double second[2] = {b0, b1};
    data->AppendRow(inputs, first, nullptr);
    data->AppendRow(inputs, second, nullptr);
    return data;
}

}  // namespace

TEST(OutputRange, EachFunctionBoundsItsOutputs) {
    struct Case {
        ActFunction fn;
        double lo;
        double hi;
        const char* function;
    } cases[] = {
        {ActSigmoid, 0.0, 1.0, "sigmoid"},    {ActSaturatedLinear, 0.0, 1.0, "saturated-linear"},
        {ActTanh, -1.0, 1.0, "tanh"},         {ActRelu, 0.0, INFINITY, "relu"},
        {ActLinear, -INFINITY, INFINITY, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TBasicNetwork> net = SkipNetwork(c.fn);
        const TOutputRange range = OutputRange(net.get(), 1);
        EXPECT_EQ(range.lo, c.lo);
        EXPECT_EQ(range.hi, c.hi);
        EXPECT_EQ(range.function, c.function);
        EXPECT_EQ(range.Bounded(), c.fn != ActLinear);
    }
    const TOutputRange softmax = OutputRange(SoftmaxMLP().get(), 2);
    EXPECT_EQ(softmax.function, "softmax");
    EXPECT_EQ(softmax.hi, 1.0);
}

TEST(OutputRange, FirstTargetOutsideNamesRowOutputAndRange) {
    std::unique_ptr<TBasicNetwork> sigmoid = SkipNetwork(ActSigmoid);
    // 0 and 1 are reachable limits; the first target outside, row by row,
    // is row 1, output 0.
    EXPECT_FALSE(FindTargetOutsideRange(sigmoid.get(), *Targets(0.0, 1.0, 1.0, 0.5)));
    const auto outside = FindTargetOutsideRange(sigmoid.get(), *Targets(0.5, 1.0, 151.0, -2.0));
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->row, 1);
    EXPECT_EQ(outside->output, 0);
    EXPECT_EQ(DescribeTargetOutsideRange(*outside),
              "Data row 1, output column 0 (both counted from 0) is 151, outside [0, 1], the "
              "range of the output layer's sigmoid function");
    const auto tanh = FindTargetOutsideRange(SkipNetwork(ActTanh).get(), *Targets(0.5, -1.5, 0, 0));
    ASSERT_TRUE(tanh);
    EXPECT_EQ(tanh->output, 1);
    EXPECT_EQ(tanh->range.lo, -1.0);
    // A linear output reaches everything; another number of outputs is
    // left to the checks of the network against the data.
    EXPECT_FALSE(FindTargetOutsideRange(SkipNetwork(ActLinear).get(), *Targets(1e9, -1e9, 0, 0)));
    Data three(1, 3, 3, false);
    EXPECT_FALSE(FindTargetOutsideRange(sigmoid.get(), three));
}
