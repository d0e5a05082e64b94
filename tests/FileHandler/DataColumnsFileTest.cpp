// The [DataColumns] section: its words, its round trip alone and inside a
// network file, and what its reader refuses.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "DataObject/TDataColumns.h"
#include "FileHandler/DataColumnsFile.h"
#include "FileHandler/NetworkFileTestTools.h"

namespace {

// Two inputs from a number column (with a fill) and a text column of two
// levels, one name with a blank and one with every troublesome byte.
TDataColumns Described() {
    TDataColumns columns;
    columns.inputs.push_back({"sepal length", {}, {5.84}});
    columns.inputs.push_back({"colour", {"red", "x=[1]/*2*/,%\xC3\xA9"}, {0.25, 0.75}});
    columns.targets = {"price"};
    columns.targetMean = {180.5};
    columns.targetScale = {0.1};
    return columns;
}

TDataColumns ReadSection(const std::string& text) {
    std::istringstream in(text);
    FileTools tools;
    const std::string name =
        tools.ExpectBlockStart(tools.ReadStatement(in, nullptr, false), in, "DATACOLUMNS");
    return ReadDataColumns(tools, in, name);
}

std::string WriteSection(const TDataColumns& columns) {
    std::ostringstream out;
    FileTools tools;
    WriteDataColumns(tools, out, columns);
    return out.str();
}

void ExpectSame(const TDataColumns& a, const TDataColumns& b) {
    ASSERT_EQ(a.inputs.size(), b.inputs.size());
    for (size_t i = 0; i < a.inputs.size(); ++i) {
        EXPECT_EQ(a.inputs[i].name, b.inputs[i].name);
        EXPECT_EQ(a.inputs[i].levels, b.inputs[i].levels);
        EXPECT_EQ(a.inputs[i].fill, b.inputs[i].fill);
    }
    EXPECT_EQ(a.classColumn, b.classColumn);
    EXPECT_EQ(a.classes, b.classes);
    EXPECT_EQ(a.targets, b.targets);
    EXPECT_EQ(a.targetMean, b.targetMean);
    EXPECT_EQ(a.targetScale, b.targetScale);
}

// A 3-input 2-output network file, the section placed before its end tag.
std::string NetworkWith(const std::string& section) {
    return Head("MLP", "[NumberOfLayers = 3]") +
           "[Layer = 0] [LayerType = Simple] [NumberOfNeurons = 0] [ActivationFunction = null] "
           "[~Layer]\n"
           "[Layer = 1] [LayerType = Input] [NumberOfNeurons = 3] [ActivationFunction = linear] "
           "[~Layer]\n"
           "[Layer = 2] [LayerType = Gain] [NumberOfNeurons = 2] [ActivationFunction = linear] "
           "[ALL Gain = 1.0] [~Layer]\n"
           "[ConnectionLayer] [LayerFrom = 1] [LayerTo = 2] [ConnectionType = FullyConnected] "
           "[Matrix Weights] 1 2 3 4 5 6 [~Matrix] [~ConnectionLayer]\n" +
           section + "[~NeuralNetwork]\n";
}

}  // namespace

TEST(DataColumnsFile, WordsEscapeWhatTheSyntaxAndCommentsCannotHold) {
    struct Case {
        std::string text;
        std::string word;
    } cases[] = {
        {"sepal_length", "sepal_length"},
        {"", "%"},
        {"%", "%25"},
        {"a b,c", "a%20b%2Cc"},
        {"[x]=<y>/*z*/", "%5Bx%5D%3D%3Cy%3E%2F%2Az%2A%2F"},
        {"caf\xC3\xA9\n", "caf%C3%A9%0A"},
        {"1.5e-3:?!", "1.5e-3:?!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeWord(c.text), c.word) << c.text;
        std::string text;
        EXPECT_TRUE(UnescapeWord(c.word, &text));
        EXPECT_EQ(text, c.text);
    }
    std::string text;
    for (const char* bad : {"%2", "a%", "%zz", "%%"}) EXPECT_FALSE(UnescapeWord(bad, &text)) << bad;
}

TEST(DataColumnsFile, SectionRoundTripsEveryKindOfColumn) {
    const TDataColumns columns = Described();
    const std::string text = WriteSection(columns);
    EXPECT_EQ(text,
              "[DataColumns]\n"
              "[Input Name=sepal%20length Fill=5.84 ]\n"
              "[Input Name=colour Level=red Level=x%3D%5B1%5D%2F%2A2%2A%2F%2C%25%C3%A9 "
              "Fill=0.25 Fill=0.75 ]\n"
              "[Target Name=price Mean=180.5 Scale=0.1 ]\n"
              "[~DataColumns]\n");
    ExpectSame(ReadSection(text), columns);

    TDataColumns classes;
    classes.inputs.push_back({"w", {}, {}});
    classes.classColumn = "kind of flower";
    classes.classes = {"setosa", "versicolor", ""};
    ExpectSame(ReadSection(WriteSection(classes)), classes);

    // A text longer than a word may be goes in pieces, never cutting an
    // escape; the reader joins them.
    TDataColumns longNames;
    longNames.inputs.push_back({std::string(1200, 'a') + std::string(700, '/'), {}, {}});
    longNames.targets = {std::string(999, 'b') + "%"};
    const std::string longText = WriteSection(longNames);
    EXPECT_NE(longText.find(" More="), std::string::npos);
    ExpectSame(ReadSection(longText), longNames);
}

TEST(DataColumnsFile, ReaderRefusesWhatItCannotUse) {
    struct Case {
        std::string section;
        std::string message;
    } cases[] = {
        {"[Output Name=a ]", "Unknown statement in the data columns"},
        {"[Input Name=a Colour=red ]", "Unknown item of an input column"},
        {"[Input Level=a ]", "Input column without a name"},
        {"[Input Name=a Name=b ]", "Name given twice"},
        {"[Input Name=a Trainable ]", "Keyword=value expected in the data columns"},
        {"[Input Name=a%2 ]", "Malformed escape in the data columns"},
        {"[Input More=a ]", "More= continues no text"},
        {"[Input Name=a Fill=x ]", "number-expected"},
        {"[Input Name=a Fill=nan ]", "Number not finite: \"nan\""},
        {"[Input Name=a Level=b Level=b ]", "Input column a lists a level twice"},
        {"[Input Name=a Level=b Level=c Fill=1 ]",
         "Input column a has 1 fill values for its 2 inputs"},
        {"[Classes Level=b ]", "Classes without the name of their column"},
        {"[Classes Name=k ]", "Classes without a class"},
        {"[Classes Name=k Level=a ] [Classes Name=k Level=b ]", "Classes given twice"},
        {"[Classes Name=k Level=a Level=a ]", "A class is listed twice"},
        {"[Classes Name=k Level=a ] [Target Name=t ]", "Both classes and targets are given"},
        {"[Target Name=t Mean=1 ]", "A target's scaling needs Mean and Scale"},
        {"[Target Name=t Mean=1 Scale=0 ]", "The scaling of target t is not finite or scales by 0"},
        {"[Target Name=t Mean=1 Scale=2 ] [Target Name=u ]",
         "The target scaling does not give a mean and a scale for every target"},
    };
    for (const Case& c : cases) {
        std::string message = "no error";
        try {
            ReadSection("[DataColumns]\n" + c.section + "\n[~DataColumns]\n");
        } catch (const FileTools::Error& error) {
            message = error.GetMessage();
        }
        EXPECT_EQ(message, c.message) << c.section;
    }
}

TEST(DataColumnsFile, NetworkCarriesItsColumnsThroughReadCopyAndWrite) {
    const std::string section =
        "[DataColumns]\n[Input Name=w ]\n[Input Name=colour Level=red Level=blue ]\n"
        "[Target Name=price Mean=2 Scale=4 ]\n[Target Name=tax ]\n[~DataColumns]\n";
    // Scaling for one target of two is refused, so the file above is too:
    EXPECT_EQ(FailureOf(NetworkWith(section)).message,
              "The target scaling does not give a mean and a scale for every target");
    const std::string good =
        "[DataColumns]\n[Input Name=w ]\n[Input Name=colour Level=red Level=blue ]\n"
        "[Target Name=price Mean=2 Scale=4 ]\n[Target Name=tax Mean=0 Scale=1 ]\n"
        "[~DataColumns]\n";
    NetworkPtr network = ReadText(NetworkWith(good));
    ASSERT_NE(network->GetDataColumns(), nullptr);
    EXPECT_EQ(network->GetDataColumns()->NumInputs(), 3);
    EXPECT_EQ(network->GetDataColumns()->targets, (std::vector<std::string>{"price", "tax"}));

    // Written, the section stands after the connection layers; read again
    // and written again, the text is the same. A copy carries it too.
    const std::string written = WriteText(network.get());
    EXPECT_NE(written.find("\n\n" + good + "\n[~NeuralNetwork]\n"), std::string::npos) << written;
    EXPECT_EQ(WriteText(ReadText(written).get()), written);
    TBasicNetwork copy(*network);  // a copy is a TBasicNetwork
    EXPECT_NE(WriteText(&copy).find(good), std::string::npos);
    // A network without the section writes none.
    NetworkPtr plain = ReadText(NetworkWith(""));
    EXPECT_EQ(plain->GetDataColumns(), nullptr);
    EXPECT_EQ(WriteText(plain.get()).find("DataColumns"), std::string::npos);

    // The section must give the network's numbers of inputs and outputs,
    // and stand after the connection layers.
    const ReadFailure inputs = FailureOf(NetworkWith(
        "[DataColumns]\n[Input Name=w ]\n[Target Name=a ] [Target Name=b ]\n[~DataColumns]\n"));
    EXPECT_EQ(
        inputs.message,
        std::string("The data columns give another number of inputs than the input layer has"));
    EXPECT_EQ(inputs.line, 10);  // the section's first line
    EXPECT_EQ(FailureOf(NetworkWith("[DataColumns]\n[Input Name=w Level=a Level=b Level=c ]\n"
                                    "[Target Name=a ]\n[~DataColumns]\n"))
                  .message,
              "The data columns give another number of outputs than the output layer has");
    EXPECT_EQ(FailureOf(NetworkWith(good + good)).message, "End Tag expected");
}
