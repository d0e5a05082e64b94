/*
 * Reports what a file holds from its first block statement, as a TKQstructure the caller owns. A
 * data set's header is read through ReadDataSetHeader and its counts are copied into a "data"
 * tree; a network gives a bare tree, and any other keyword gives an error tree naming it. A file
 * that cannot be opened or fails while reading gives a file-read-error tree, while a FileTools
 * parse error is thrown again carrying the file name.
 */
#include "FileHandler/DataSetIdentify.h"

#include <fstream>
#include <ios>
#include <memory>
#include <string>

#include "FileHandler/DataSetFileSupport.h"
#include "FileHandler/Filer.h"
#include "KQmessage/TKQstructure.h"

TKQstructure* IdentifyFile(FileTools& tools, const char* fileName) {
    std::ifstream in;
    if (!OpenDataSetFile(tools, fileName, in)) return MakeErrorTree("file-read-error");
    try {
        std::string keyword =
            tools.ExpectBlockStart(tools.ReadStatement(in, nullptr, false), in, nullptr);
        if (KQ::Is(keyword, "DATASET")) {
            int inputs = 0;
            int expected = 0;
            int generated = 0;
            int errors = 0;
            int rows = 0;
            Statement statement;
            // HEADER_ERROR comes from a header item left open or one out of the Inputs,
            // ExpectedOutputs, GeneratedOutputs, Error order.
            if (ReadDataSetHeader(tools, in, &inputs, &expected, &generated, &errors, &rows,
                                  &statement) != SUCCESS) {
                return MakeErrorTree("bad-header");
            }
            auto tree = std::make_unique<TKQstructure>("data");
            tree->SetInteger("rows", rows);
            tree->SetInteger("inputs", inputs);
            tree->SetInteger("actual-outputs", expected);
            tree->SetInteger("calc-outputs", generated);
            tree->SetInteger("errors", errors);
            return tree.release();
        }
        if (KQ::Is(keyword, "NETWORK")) return new TKQstructure("network");
        TKQstructure* tree = MakeErrorTree("unknown-header");
        tree->SetString("header", keyword.c_str());
        return tree;
    } catch (const FileTools::Error& error) {
        throw error.Closed(fileName);
    } catch (const std::ios_base::failure&) {
        return MakeErrorTree("file-read-error");
    }
}
