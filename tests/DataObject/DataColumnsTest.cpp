// A data set's targets scaled as a network with target scaling trains on
// them, and the network's outputs brought back to the targets' units.

#include <gtest/gtest.h>

#include "DataObject/Data.h"
#include "DataObject/TDataColumns.h"

TEST(DataColumns, TargetsScaledAndOutputsBroughtBack) {
    TDataColumns columns;
    columns.targets = {"a", "b"};
    columns.targetMean = {10.0, -1.0};
    columns.targetScale = {4.0, 0.5};
    Data data(3, 1, 2, false);
    const double inputs[1] = {0.0};
    const double rows[3][2] = {{14.0, -1.0}, {10.0, 0.0}, {2.0, -2.5}};
    for (const auto& row : rows) data.AppendRow(inputs, row, nullptr);
    EXPECT_EQ(ScaleTargets(columns, &data), "");
    // (14 - 10) / 4 = 1, (-1 + 1) / 0.5 = 0; (10 - 10) / 4 = 0, (0 + 1) / 0.5 = 2;
    // (2 - 10) / 4 = -2, (-2.5 + 1) / 0.5 = -3.
    const double expected[3][2] = {{1.0, 0.0}, {0.0, 2.0}, {-2.0, -3.0}};
    for (int row = 0; row < 3; ++row) {
        double out[2];
        data.GetOutputRow(row, out);
        EXPECT_EQ(out[0], expected[row][0]);
        EXPECT_EQ(out[1], expected[row][1]);
        UnscaleOutputs(columns, out);
        EXPECT_EQ(out[0], rows[row][0]);
        EXPECT_EQ(out[1], rows[row][1]);
    }
    // Another number of outputs changes nothing and says why.
    Data three(1, 1, 3, false);
    const double targets[3] = {1.0, 2.0, 3.0};
    three.AppendRow(inputs, targets, nullptr);
    EXPECT_EQ(ScaleTargets(columns, &three),
              "The network's target scaling is for 2 outputs, but the data set has 3 outputs");
    double value = 0;
    three.GetOutputDatum(0, 0, &value);
    EXPECT_EQ(value, 1.0);
    // Without scaling nothing changes.
    TDataColumns unscaled;
    unscaled.targets = {"a", "b", "c"};
    EXPECT_EQ(ScaleTargets(unscaled, &three), "");
    three.GetOutputDatum(0, 2, &value);
    EXPECT_EQ(value, 3.0);
}
