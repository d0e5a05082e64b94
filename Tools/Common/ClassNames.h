#ifndef TOOLS_COMMON_CLASSNAMES_H
#define TOOLS_COMMON_CLASSNAMES_H

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "DataObject/TDataColumns.h"

// The class names of a data set file live in a comment before its first
// statement, which the file readers skip. kestran-import writes one line per
// class there,
//
//     class 0 = setosa
//     class 1 = versicolor
//
// naming the class whose output column is 1 in a row of that class; other
// lines of the comment are free text. Names are written escaped so that no
// name can end or nest the comment or hide a line end: "%", "*", "/",
// control characters and blanks at either end of the name are written as
// "%XX" (two hexadecimal digits).

// text with those characters escaped; names and free text alike.
std::string EscapeCommentText(const std::string& text);
std::string UnescapeCommentText(const std::string& text);

// The comment lines for the classes, each ending with a line end.
std::string ClassNameLines(const std::vector<std::string>& names);

// The lines of the comments that precede the first statement of the text
// in `in`, with their line numbers (the first line of the text is 1),
// comment marks removed, as far as the first statement.
struct CommentLine {
    int number;
    std::string text;
};
std::vector<CommentLine> LeadingCommentLines(std::istream& in);

// The class names from the comments that precede the first statement of the
// data set file text in `in`: exactly `outputs` names, one for each class
// 0 .. outputs-1, or none at all when the comments do not name every class
// exactly once.
std::vector<std::string> ReadClassNames(std::istream& in, int outputs);

// The [DataColumns] section (FileHandler/DataColumnsFile.h) that
// kestran-import writes into the comments before the first statement of a
// data set file, or nothing when the comments hold none. A section that
// cannot be read throws ProgramError "fileName:line: message".
std::optional<TDataColumns> ReadCommentColumns(std::istream& in, const std::string& fileName);

#endif
