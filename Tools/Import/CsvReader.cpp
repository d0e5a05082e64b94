/*
 * Turns a byte stream into CSV records through a window of unconsumed bytes, buffer[pos, end),
 * that Fill slides to the front and refills. Next first tries ReadSimpleLine, a pass with few
 * branches over a whole line that holds no quote, blank or carriage return. Otherwise it skips
 * blank lines and reads field by field with ReadQuoted or ReadPlain, which append to the record
 * and report whether a delimiter followed. Peek reads ahead without consuming, so the constructor
 * can check the byte order mark and detect the delimiter before any record is read.
 */
#include "Tools/Import/CsvReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Tools/Common/CommandLine.h"

CsvReader::CsvReader(std::istream& input, std::string name, char given, size_t readSize)
    : in(input),
      fileName(std::move(name)),
      delimiter(given),
      buffer(std::max<size_t>(readSize, 1)) {
    // The byte order mark is skipped before detection, so its bytes reach neither the delimiter
    // scan nor the first field.
    if (Peek(0) == 0xEF && Peek(1) == 0xBB && Peek(2) == 0xBF) pos = 3;
    if (delimiter == 0) delimiter = DetectDelimiter();
    // Quote, carriage return, blank and tab send a line to the field by field path unless the byte
    // is the delimiter itself; with a tab delimiter, a tab splits fields in the simple path
    // instead.
    for (unsigned char c : {'"', '\r', ' ', '\t'}) special[c] = c != delimiter;
}

bool CsvReader::Fill() {
    if (exhausted) return false;
    // Pointers into buffer go stale here because the bytes move to index 0, which is why the
    // readers recompute from and stop after every Fill.
    std::memmove(buffer.data(), buffer.data() + pos, end - pos);
    end -= pos;
    pos = 0;
    // When the unconsumed bytes fill the buffer (a long first line, or a peek past one read), it
    // doubles; a 1-byte buffer grows to 2, then 4, as Peek looks further.
    if (end == buffer.size()) buffer.resize(2 * buffer.size());
    in.read(buffer.data() + end, static_cast<std::streamsize>(buffer.size() - end));
    const size_t got = static_cast<size_t>(in.gcount());
    if (in.bad()) throw ProgramError(fileName + ": cannot be read");
    // A read of zero bytes marks the end, so later calls return false without touching the stream
    // again.
    if (got == 0) exhausted = true;
    end += got;
    return got > 0;
}

int CsvReader::PeekFurther(size_t ahead) {
    // Loops because one Fill may add fewer bytes than needed; pos is reset to 0 by Fill, so the
    // test is re-evaluated each pass.
    while (pos + ahead >= end) {
        if (!Fill()) return -1;
    }
    return static_cast<unsigned char>(buffer[pos + ahead]);
}

// Scans only the first line by peeking, consuming nothing; quotes toggle a flag so delimiters and
// line ends inside a quoted field are ignored, and a tab anywhere outside quotes wins over any
// semicolon.
char CsvReader::DetectDelimiter() {
    bool quoted = false;
    bool semicolon = false;
    for (size_t i = 0;; ++i) {
        const int c = Peek(i);
        if (c < 0) break;
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n') break;
        if (c == '\t') return '\t';
        if (c == ';') semicolon = true;
    }
    return semicolon ? ';' : ',';
}

bool CsvReader::AtLineEnd() {
    const int c = Peek(0);
    if (c < 0 || c == '\n') return true;
    // A carriage return counts as a line end only before a line feed or at the end of the text; a
    // lone one in mid-line is data.
    if (c != '\r') return false;
    const int next = Peek(1);
    return next < 0 || next == '\n';
}

void CsvReader::SkipLineEnd() {
    // line advances only on a line feed, so a carriage return at the very end of the text ends the
    // record without counting a line.
    if (Peek(0) == '\r') ++pos;
    if (Peek(0) == '\n') {
        ++pos;
        ++line;
    }
}

namespace {

// Room for count more bytes of record text after used.
void MakeRoom(std::vector<char>& text, size_t used, size_t count) {
    // Growth at least doubles, so repeated appends cost amortised constant time; size 64, used 60,
    // count 10 gives 128.
    if (text.size() - used < count) text.resize(std::max(2 * text.size(), used + count));
}

}  // namespace

// Copies each run up to a quote or line feed with one memcpy; a line feed inside the quotes is
// stored and counted, and a doubled quote stores one quote. startLine keeps the line where the
// field opened for the unclosed-quote error.
bool CsvReader::ReadQuoted(CsvRecord* record) {
    const int startLine = line;
    ++pos;  // the opening quote
    while (true) {
        if (pos == end && !Fill()) {
            throw ProgramError(fileName + ":" + std::to_string(startLine) +
                               ": a quoted field is not closed");
        }
        const char* from = buffer.data() + pos;
        const char* stop = buffer.data() + end;
        const char* at = from;
        while (at < stop && *at != '"' && *at != '\n') ++at;
        const size_t count = static_cast<size_t>(at - from);
        // count + 1 leaves room for the one byte (line feed or quote) that may be stored after the
        // run.
        MakeRoom(record->text, record->used, count + 1);
        std::memcpy(record->text.data() + record->used, from, count);
        record->used += count;
        pos += count;
        if (at == stop) continue;
        ++pos;
        if (*at == '\n') {
            ++line;
            record->text[record->used++] = '\n';
            continue;
        }
        // Peek may read further here, so a doubled quote split across two reads is still
        // recognised.
        if (Peek(0) != '"') break;  // the closing quote
        record->text[record->used++] = '"';
        ++pos;
    }
    // Blanks after the closing quote are allowed; anything else before the delimiter or line end
    // is an error.
    SkipBlanks();
    if (Peek(0) == delimiter) {
        ++pos;
        return true;
    }
    if (!AtLineEnd()) {
        throw ProgramError(fileName + ":" + std::to_string(line) +
                           ": text after the closing quote of a field");
    }
    return false;
}

bool CsvReader::ReadPlain(CsvRecord* record) {
    const size_t start = record->used;
    bool more = false;
    while (true) {
        // Copies up to the delimiter, a line end or the end of the bytes in
        // hand, as far as the record has room.
        const char* from = buffer.data() + pos;
        const char* stop = buffer.data() + end;
        std::vector<char>& text = record->text;
        // The copy is bounded by the room left so that the inner loop can write through a raw
        // pointer with no size check; when the room runs out, the loop comes round and grows the
        // text.
        if (text.size() == record->used) MakeRoom(text, record->used, 64);
        const size_t room = text.size() - record->used;
        if (static_cast<size_t>(stop - from) > room) stop = from + room;
        char* out = text.data() + record->used;
        const char* at = from;
        while (at < stop) {
            const char c = *at;
            if (c == delimiter || c == '\n' || c == '\r') break;
            *out++ = c;
            ++at;
        }
        record->used += static_cast<size_t>(at - from);
        pos += static_cast<size_t>(at - from);
        if (at == stop) {
            // Bytes are still in hand, so the copy stopped for lack of room, not for lack of
            // input.
            if (pos < end) continue;  // the record needs room
            if (!Fill()) break;
            continue;
        }
        if (*at == delimiter) {
            ++pos;
            more = true;
            break;
        }
        // A carriage return ends the line only before a line feed or at the
        // end of the text; otherwise it belongs to the field.
        if (*at == '\n' || AtLineEnd()) break;
        MakeRoom(text, record->used, 1);
        text[record->used++] = '\r';
        ++pos;
    }
    // The blanks before the field were skipped; those after it go too.
    while (record->used > start &&
           (record->text[record->used - 1] == ' ' || record->text[record->used - 1] == '\t')) {
        --record->used;
    }
    return more;
}

bool CsvReader::ReadSimpleLine(CsvRecord* record) {
    const char* from = buffer.data() + pos;
    const void* found = std::memchr(from, '\n', end - pos);
    // The line feed must be in hand, so a last line without one, and an empty line (found ==
    // from), go to the field by field path.
    if (found == nullptr || found == from) return false;
    const size_t length = static_cast<size_t>(static_cast<const char*>(found) - from);
    // The stored text is never longer than the line, so one MakeRoom covers every field and the
    // kSlack bytes after them.
    MakeRoom(record->text, 0, length + CsvRecord::kSlack);
    // The fields without their delimiters, one after another; every byte is
    // stored and every place noted, and only the counts tell what they are,
    // so that fields of varying length cost no mispredicted branches.
    std::vector<size_t>& ends = record->ends;
    // A line of n delimiters has n + 1 fields, so one end per byte plus one is always enough.
    if (ends.size() < length + 1) ends.resize(length + 1);
    char* out = record->text.data();
    size_t* place = ends.data();
    size_t used = 0;
    size_t fields = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = from[i];
        // pos and line change only after the loop, so giving up here consumes nothing; the bytes
        // already written are overwritten once Next resets used and fields.
        if (special[static_cast<unsigned char>(c)]) return false;
        const bool split = c == delimiter;
        // place[fields] is rewritten at every byte, so it holds the field's end when a delimiter
        // moves on; "1,22" leaves text "122" and ends 1 and 3, giving fields "1" and "22".
        place[fields] = used;
        fields += split;
        out[used] = c;
        used += !split;
    }
    place[fields] = used;
    record->fields = fields + 1;
    record->used = used;
    record->line = line++;
    pos += length + 1;
    return true;
}

bool CsvReader::Next(CsvRecord* record) {
    // On false nothing was consumed, so the general reading starts at the same byte.
    if (ReadSimpleLine(record)) return true;
    // Skip lines that hold only blanks.
    while (true) {
        SkipBlanks();
        if (Peek(0) < 0) return false;
        if (!AtLineEnd()) break;
        SkipLineEnd();
    }
    record->used = 0;
    record->fields = 0;
    record->line = line;
    bool more = true;
    // Each pass reads one field, so a delimiter at the line end still yields an empty last field:
    // "a," has two fields.
    while (more) {
        SkipBlanks();
        more = Peek(0) == '"' ? ReadQuoted(record) : ReadPlain(record);
        record->AddField(record->used);
    }
    // Keeps the kSlack bytes after the last field that CsvRecord promises for conversions.
    MakeRoom(record->text, record->used, CsvRecord::kSlack);
    SkipLineEnd();
    return true;
}
