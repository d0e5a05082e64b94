/*
 * Handles CSV cells for the companion programs: the missing-value test, the general number path
 * behind ScanCell, the quoting of written fields and the shortening of names for report columns.
 */
#include "Tools/Common/CsvCells.h"

#include "KQmessage/NumberText.h"

bool IsMissingCell(std::string_view text) {
    return text.empty() || text == "NA" || text == "NaN" || text == "?";
}

bool ScanOtherCell(std::string_view text, bool decimalComma, double* value) {
    if (!decimalComma) return ScanToolReal(text, value);
    // With a decimal comma a point is refused, so "1.5" is no number; then every comma becomes a
    // point, so "1,5" is read as "1.5".
    if (text.find('.') != std::string_view::npos) return false;
    std::string pointed(text);
    for (char& c : pointed) {
        if (c == ',') c = '.';
    }
    return ScanToolReal(pointed, value);
}

std::string CsvQuote(const std::string& text) {
    // A field is quoted when it holds a separator, a quote or a line end, or when it starts or
    // ends with a blank.
    const bool quote = text.find_first_of(",;\t\"\r\n") != std::string::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // An inner quote is doubled: a"b is written as "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string ShownName(const std::string& name) {
    if (name.size() <= kShownName) return name;
    // A longer name keeps its first kShownName - 20 = 20 bytes, followed by "... (N bytes)".
    return name.substr(0, kShownName - 20) + "... (" + std::to_string(name.size()) + " bytes)";
}
