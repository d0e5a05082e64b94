#ifndef FILEHANDLER_DATACOLUMNSFILE_H
#define FILEHANDLER_DATACOLUMNSFILE_H

#include <iosfwd>
#include <string>
#include <string_view>

#include "DataObject/TDataColumns.h"
#include "FileHandler/ParseTools.h"

// The [DataColumns] section: a TDataColumns in the statement syntax, as a
// network file carries it (after its connection layers) and as
// kestran-import writes it into the comment that heads a data set file.
//
//   [DataColumns]
//   [Input Name=sepal_length ]                            a number column
//   [Input Name=age Fill=38.5 ]                           a missing cell is 38.5
//   [Input Name=colour Level=blue Level=red ]             one input per level
//   [Input Name=colour Level=blue Level=red Fill=0.25 Fill=0.75 ]
//   [Classes Name=species Level=setosa Level=versicolor ] output k: class k
//   [Target Name=price ]                                  output k: column price
//   [Target Name=price Mean=180.5 Scale=77.25 ]           with target scaling
//   [~DataColumns]
//
// Texts (names, levels) are single words (EscapeWord); a text whose word is
// longer than kWordPiece is written in pieces, the first after its keyword
// and each further one after More=, joined when read. Numbers are the
// shortest decimals that read back as the same doubles.

// The longest piece of a text's word in one item: well within the reader's
// word limit (FileTools::kWordBufferSize).
constexpr size_t kWordPiece = 500;

// text as one word of the statement syntax that holds no "*" or "/" (so
// that it can stand in a comment too): every byte that is not a word
// character (blanks, control bytes, bytes from 127 up, and ",[]/*=<>") and
// "%" is written "%XX" (two upper-case hexadecimal digits). The empty text
// is the word "%".
std::string EscapeWord(std::string_view text);
// The text of such a word; false when the word holds a "%" that is not
// followed by two hexadecimal digits (other than the lone "%").
bool UnescapeWord(std::string_view word, std::string* text);

// Writes the whole section, from [DataColumns] to its end tag, one
// statement per line.
void WriteDataColumns(FileTools& tools, std::ostream& out, const TDataColumns& columns);

// Reads the section's statements after its start statement, blockName
// being the start's keyword as written, up to and including the end tag.
// Throws FileTools::Error (kFormat) with the line: a statement or item it
// does not know, an item with the wrong kind of value, an input or class
// statement without a name, a number that is not one (ScanFileReal), a
// malformed escape, and whatever TDataColumns::Check finds.
TDataColumns ReadDataColumns(FileTools& tools, std::istream& in, const std::string& blockName);

#endif
