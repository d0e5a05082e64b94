// Fuzz target: a data set file read with the row scanner must read exactly
// as the statement reader alone reads it (read-ahead 0): the same tables,
// values compared bit for bit, the same line count, or the same error
// message and cause at the same line on the caller's stream. The first byte
// of the input picks the read size, so that chunk ends fall anywhere in a
// word.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FileHandler/Filer.h"

// The memory check gets a fixed budget of 32 MB: measured against the
// machine's memory, which changes between the two reads, a size near the
// edge would fit in one and not in the other, and the refusals would name
// different amounts available.
extern "C" unsigned long long KestranMemoryCeiling() { return 32ULL << 20; }

namespace {

void AppendBits(std::string& out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    out.append(reinterpret_cast<const char*>(&bits), sizeof bits);
}

// At most 4096 rows are compared: a file may declare far more row slots
// than it fills, and the slots past the stored rows hold nothing read.
void Describe(std::string& out, const Data* table) {
    if (table == nullptr) {
        out += "none;";
        return;
    }
    out += std::to_string(table->GetNumDataRows()) + " rows;";
    const int rows = table->GetNumDataRows() < 4096 ? table->GetNumDataRows() : 4096;
    // Row buffers only for rows there are: a file of no rows may declare
    // columns by the billion, which the reader's memory check lets pass.
    if (rows == 0) return;
    std::vector<double> inputs(static_cast<size_t>(table->GetNumInputs()));
    std::vector<double> outputs(static_cast<size_t>(table->GetNumOutputs()));
    for (int row = 0; row < rows; ++row) {
        table->GetInputRow(row, inputs.data());
        table->GetOutputRow(row, outputs.data());
        for (double v : inputs) AppendBits(out, v);
        for (double v : outputs) AppendBits(out, v);
        const TLabelList* labels = nullptr;
        table->GetLabels(row, &labels);
        for (int i = 0; labels != nullptr && i < labels->GetCount(); ++i) {
            out += labels->GetLabel(i).GetName();
            AppendBits(out, labels->GetLabel(i).GetValue());
        }
        out += ';';
    }
}

std::string Outcome(const std::string& text, size_t readAhead) {
    std::istringstream in(text);
    FileTools tools;
    tools.SetLine(1);
    tools.SetReadAhead(readAhead);
    Data* primary = nullptr;
    Data* result = nullptr;
    std::string out;
    try {
        ReadDataSetPair(tools, in, &primary, &result);
    } catch (const FileTools::Error& error) {
        out = std::string(error.GetMessage()) + " @" + std::to_string(error.GetLine()) + ": " +
              error.GetCause();
        if (error.GetInputStream() != &in) out += " elsewhere";
        return out;
    }
    std::unique_ptr<Data> ownedPrimary(primary);
    std::unique_ptr<Data> ownedResult(result);
    out = "line " + std::to_string(tools.GetLine()) + ";";
    Describe(out, primary);
    Describe(out, result);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const size_t kSizes[] = {1, 2, 3, 5, 8, 13, 64, 4096, FileTools::kReadAhead};
    const size_t readAhead = kSizes[data[0] % (sizeof kSizes / sizeof kSizes[0])];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (Outcome(text, readAhead) != Outcome(text, 0)) std::abort();
    return 0;
}
