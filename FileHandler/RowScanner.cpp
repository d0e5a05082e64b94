#include "FileHandler/RowScanner.h"

#include <algorithm>
#include <array>
#include <cfenv>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "FileHandler/ShortDecimal.h"
#include "KQmessage/KAssert.h"

namespace {

// Reads beyond this size gain nothing; the cap keeps the array's size from
// overflowing whatever read-ahead a caller sets.
constexpr size_t kLargestRead = size_t{64} << 20;

// The byte classes of the statement reader: separators are every byte below
// "!" or above "~" and the comma; the specials are "[]/*=<>"; every other
// byte belongs to a word.
enum ByteClass : unsigned char { kWordByte, kSeparatorByte, kSpecialByte };

constexpr std::array<unsigned char, 256> MakeByteClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        if (c < 33 || c > 126 || c == ',') {
            classes[c] = kSeparatorByte;
        } else if (c == '[' || c == ']' || c == '/' || c == '*' || c == '=' || c == '<' ||
                   c == '>') {
            classes[c] = kSpecialByte;
        } else {
            classes[c] = kWordByte;
        }
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

unsigned ClassOf(char c) { return kByteClasses[static_cast<unsigned char>(c)]; }

// The word first .. last as the statement reader accepts a number: what
// strtod reads covers the whole word and is finite. *last is a byte that
// ends a word, so no conversion reads past it. std::from_chars, where it may
// stand in for strtod, reads a subset of strtod's forms (no "+", no
// hexadecimal) and rounds correctly as strtod does; whatever it declines
// (those forms, underflow, overflow) goes to strtod itself.
bool Convert(const char* first, const char* last, bool shortcuts, double* value) {
    double v = 0.0;
    if (shortcuts) {
        const std::from_chars_result read = std::from_chars(first, last, v);
        if (read.ec == std::errc() && read.ptr == last && std::isfinite(v)) {
            *value = v;
            return true;
        }
    }
    char* stop = nullptr;
    v = std::strtod(first, &stop);
    if (stop != last || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

}  // namespace

// ---- ReadAheadBuffer ---------------------------------------------------------

ReadAheadBuffer::ReadAheadBuffer(std::streambuf* from, size_t bytesPerRead)
    : source(from),
      chunk(std::min(bytesPerRead, kLargestRead)),
      bytes(chunk + static_cast<size_t>(FileTools::kWordBufferSize) + 1 + kShortDecimalSlack) {
    KASSERT(source != nullptr && chunk > 0);
    setg(bytes.data(), bytes.data(), bytes.data());
}

void ReadAheadBuffer::MoveTo(const char* position) {
    KASSERT(position >= gptr() && position <= egptr());
    setg(eback(), eback() + (position - eback()), egptr());
}

std::streamoff ReadAheadBuffer::Consumed() const { return dropped + (gptr() - eback()); }

bool ReadAheadBuffer::Read(size_t kept) {
    char* base = bytes.data();
    const std::streamsize got = source->sgetn(base + kept, static_cast<std::streamsize>(chunk));
    const size_t filled = kept + (got > 0 ? static_cast<size_t>(got) : 0);
    base[filled] = '\0';
    setg(base, base, base + filled);
    return got > 0;
}

bool ReadAheadBuffer::Refill() {
    const size_t kept = static_cast<size_t>(egptr() - gptr());
    KASSERT(kept <= static_cast<size_t>(FileTools::kWordBufferSize));
    dropped += gptr() - eback();
    std::memmove(bytes.data(), gptr(), kept);
    return Read(kept);
}

ReadAheadBuffer::int_type ReadAheadBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    dropped += gptr() - eback();
    if (!Read(0)) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

// ---- RowScanner --------------------------------------------------------------

RowScanner::RowScanner(FileTools& readerTools, std::istream& in)
    : tools(readerTools), source(in), start(std::streamoff(-1)), shortcuts(false) {
    std::streambuf* from = source.rdbuf();
    if (from == nullptr || tools.GetReadAhead() == 0) return;
    start = from->pubseekoff(0, std::ios::cur, std::ios::in);
    if (start == std::streampos(std::streamoff(-1))) return;  // cannot hand bytes back
    // std::from_chars and ScanShortDecimal read as the "C" locale does and
    // round to nearest; strtod follows the locale and rounding mode in
    // force. Where those are the same, they give the same value for every
    // word they read whole.
    shortcuts = std::strcmp(std::localeconv()->decimal_point, ".") == 0 &&
                std::fegetround() == FE_TONEAREST;
    buffer = std::make_unique<ReadAheadBuffer>(from, tools.GetReadAhead());
    stream = std::make_unique<std::istream>(buffer.get());
}

void RowScanner::Settle(const char* position, int newlines) {
    buffer->MoveTo(position);
    if (newlines > 0 && tools.GetLine() > 0) tools.SetLine(tools.GetLine() + newlines);
}

bool RowScanner::Next(double* value) {
    if (!buffer) return false;
    const char* p = buffer->Position();
    const char* end = buffer->End();
    int newlines = 0;
    // Separators, with the line ends among them.
    for (;;) {
        while (p < end && ClassOf(*p) == kSeparatorByte) {
            newlines += *p == '\n';
            ++p;
        }
        if (p < end) break;
        Settle(p, newlines);
        newlines = 0;
        if (!buffer->Refill()) return false;  // the end of input
        p = buffer->Position();
        end = buffer->End();
    }
    // A statement, an end tag or a comment.
    if (ClassOf(*p) == kSpecialByte) {
        Settle(p, newlines);
        return false;
    }
    // Mostly the word is a number that std::from_chars reads up to the byte
    // that ends the word, and finding the word's end costs no extra pass.
    if (shortcuts) {
        double v = 0.0;
        const std::from_chars_result read = std::from_chars(p, end, v);
        if (read.ec == std::errc() && read.ptr < end && ClassOf(*read.ptr) != kWordByte &&
            read.ptr - p <= FileTools::kWordBufferSize && std::isfinite(v)) {
            *value = v;
            Consume(read.ptr, newlines);
            return true;
        }
    }
    // The word, also when it runs on past the bytes in hand.
    const char* q = p + 1;
    for (;;) {
        while (q < end && ClassOf(*q) == kWordByte) ++q;
        if (q - p > FileTools::kWordBufferSize) {  // too long for the statement reader
            Settle(p, newlines);
            return false;
        }
        if (q < end) break;
        const std::ptrdiff_t length = q - p;
        Settle(p, newlines);
        newlines = 0;
        if (!buffer->Refill()) return false;  // the word ends the input
        p = buffer->Position();
        end = buffer->End();
        q = p + length;
    }
    if (!Convert(p, q, shortcuts, value)) {
        Settle(p, newlines);
        return false;
    }
    Consume(q, newlines);
    return true;
}

size_t RowScanner::NextShortNumbers(double* values, size_t count) {
    if (!buffer || !shortcuts) return 0;
    const char* p = buffer->Position();
    const char* const end = buffer->End();
    int newlines = 0;
    size_t taken = 0;
    while (taken < count) {
        while (p < end && ClassOf(*p) == kSeparatorByte) {
            newlines += *p == '\n';
            ++p;
        }
        if (p == end) break;
        // *end is a zero byte, where the conversion stops at the latest; a
        // number that reaches it may go on in the next read.
        double value = 0.0;
        const char* q = ScanShortDecimal(p, &value);
        if (q == nullptr || q == end || ClassOf(*q) == kWordByte) break;
        values[taken++] = value;
        if (ClassOf(*q) == kSeparatorByte) {
            newlines += *q == '\n';
            ++q;
        }
        p = q;
    }
    Settle(p, newlines);
    return taken;
}

// A separator ends the word and is consumed with it; a special is not.
void RowScanner::Consume(const char* wordEnd, int newlines) {
    if (ClassOf(*wordEnd) == kSeparatorByte) {
        newlines += *wordEnd == '\n';
        ++wordEnd;
    }
    Settle(wordEnd, newlines);
}

void RowScanner::Finish() {
    if (!buffer) return;
    const std::streampos after = start + buffer->Consumed();
    if (source.rdbuf()->pubseekpos(after, std::ios::in) != after) {
        throw std::ios_base::failure("cannot set the position after the rows",
                                     std::make_error_code(std::io_errc::stream));
    }
}
