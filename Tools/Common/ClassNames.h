#ifndef TOOLS_COMMON_CLASSNAMES_H
#define TOOLS_COMMON_CLASSNAMES_H

#include <iosfwd>
#include <string>
#include <vector>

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

// The class names from the comments that precede the first statement of the
// data set file text in `in`: exactly `outputs` names, one for each class
// 0 .. outputs-1, or none at all when the comments do not name every class
// exactly once.
std::vector<std::string> ReadClassNames(std::istream& in, int outputs);

#endif
