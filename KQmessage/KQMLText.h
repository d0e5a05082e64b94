#ifndef KQMESSAGE_KQMLTEXT_H
#define KQMESSAGE_KQMLTEXT_H

// Class library: the reader of KQML text (ParseMessage, ParseTree,
// NextToken) and PrintLine are part of the library's interface and serve its
// users only; no program calls them. Of the writer, KESTRAN uses Print for
// the report of an unexpected keyword-tree error.

#include <iosfwd>

class TKQstructure;

// The one-line KQML text form of a keyword tree, for example
// (error :type invalid-message :expected rows).
//
//   tree = word | "(" word { ":" word tree } ")"
//   word = printable ASCII other than "(" and ")", not starting with ":"
//
// Every byte outside "!".."~" separates tokens. There is no quoting.

// Writes the tree to standard output (or to out) without an end of line.
void Print(const TKQstructure* tree);
void Print(const TKQstructure* tree, std::ostream& out);
// Print, then an end of line.
void PrintLine(const TKQstructure* tree);
void PrintLine(const TKQstructure* tree, std::ostream& out);

// Reads one tree and requires that only separators follow; the cursor is
// left at the end of the text. The caller owns the new tree. Malformed text
// throws TKQstructure::Error with a tree (error :type invalid-message
// :syntax-error <what>) and delivers no tree.
TKQstructure* ParseMessage(const char** cursor);
// Reads one tree, advancing the cursor past it.
TKQstructure* ParseTree(const char** cursor);
// The next token as a new text that the caller releases with delete[]; the
// empty text at the end of the text.
char* NextToken(const char** cursor, const char* specials);

#endif
