#ifndef FILEHANDLER_ROWSCANNER_H
#define FILEHANDLER_ROWSCANNER_H

#include <cstddef>
#include <ios>
#include <istream>
#include <memory>
#include <streambuf>
#include <vector>

#include "FileHandler/ParseTools.h"

// A read-ahead buffer over another stream buffer: the source's bytes are
// taken in reads of up to `chunk` bytes (at most 64 MiB) into one array, where a scanner walks
// them in place, while the statement reader keeps reading the same bytes one
// by one through the stream buffer interface.
//
// Layout: the array holds the bytes of the last reads from eback() to
// egptr(); gptr() .. egptr() are the bytes not yet consumed, and *egptr() is
// always a zero byte, so that a conversion running past a word stops there,
// followed by kShortDecimalSlack bytes that such a conversion may look at.
// The array never holds more than chunk + FileTools::kWordBufferSize + 1
// bytes besides those: a refill keeps at most one word that ran past the
// bytes in hand.
class ReadAheadBuffer final : public std::streambuf {
public:
    ReadAheadBuffer(std::streambuf* source, size_t chunk);

    const char* Position() const { return gptr(); }
    const char* End() const { return egptr(); }
    // Consumes the bytes up to position (between Position() and End()).
    void MoveTo(const char* position);
    // Moves the unconsumed bytes (no more than a word) to the front and
    // appends the next read of the source; false when the source has
    // nothing more.
    bool Refill();
    // How many bytes have been consumed since construction.
    std::streamoff Consumed() const;

protected:
    int_type underflow() override;

private:
    // Reads from the source into the array after its first `kept` bytes.
    bool Read(size_t kept);

    std::streambuf* source;
    size_t chunk;
    std::vector<char> bytes;
    std::streamoff dropped = 0;  // consumed bytes no longer in the array
};

// The numbers of data rows, converted where they lie in large reads of the
// source. A plain number word costs one conversion; whatever else stands
// where a number is due (a statement, an end tag, a comment, the end of
// input, a word that is not a whole finite number) is left to the statement
// reader, which reads the same bytes through Stream(). So every accepted
// text, value, message and line is the statement reader's own, and line
// counting goes on in tools as the statement reader does it.
//
// Requires a source whose position can be told and set (a file, a string)
// and a read-ahead (FileTools::GetReadAhead) above 0; otherwise Next()
// always declines and Stream() is the source itself. After the rows,
// Finish() sets the source right after the last byte consumed.
class RowScanner {
public:
    RowScanner(FileTools& tools, std::istream& source);
    RowScanner(const RowScanner&) = delete;
    RowScanner& operator=(const RowScanner&) = delete;

    // The stream for the statement reader.
    std::istream& Stream() { return stream ? *stream : source; }
    // True with *value when the next token is a plain number word: the word
    // and the separator after it are consumed. False, with the separators
    // before the next token consumed, when the statement reader must read it.
    bool Next(double* value);
    // Reads up to count number words of the short decimal forms
    // (ScanShortDecimal) into values, as Next reads them, as long as they
    // stand one after another in the bytes in hand; returns how many. It
    // stops before any other token, and where the bytes in hand end, for
    // Next to go on.
    size_t NextShortNumbers(double* values, size_t count);
    // Sets the source to the first byte not consumed (throws
    // std::ios_base::failure when the source refuses).
    void Finish();

private:
    // Consumes up to position and counts the line ends passed.
    void Settle(const char* position, int newlines);
    // Consumes a number word that ends at wordEnd (*wordEnd ends the word).
    void Consume(const char* wordEnd, int newlines);

    FileTools& tools;
    std::istream& source;
    std::streampos start;  // the source's position when the scanner began
    // Whether std::from_chars and ScanShortDecimal read as strtod does here.
    bool shortcuts;
    std::unique_ptr<ReadAheadBuffer> buffer;
    std::unique_ptr<std::istream> stream;
};

#endif
