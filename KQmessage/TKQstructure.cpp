/*
 * Implements the keyword tree, in which each tree owns its values through pairs of keyword and
 * unique_ptr. Copying recurses through CopyPairsFrom, and assignment builds a full copy before
 * swapping it in. Lookups go through FindIndex, a linear scan under KQ::strcasecmp: AddValue
 * replaces the value of a matching pair in place or appends a new pair, and RemoveValue fills the
 * gap with the last pair. The typed setters store their value as text in a one-word subtree. The
 * checking operations and the Parse functions build a tree with MakeErrorTree and throw it inside
 * Error.
 */
#include "KQmessage/TKQstructure.h"

#include <cstring>

#include "KQmessage/KAssert.h"
#include "KQmessage/NumberText.h"

TKQstructure::Error::Error(TKQstructure* errorTree) : tree(errorTree) {}

TKQstructure::TKQstructure() : head("unknown"), capacity(kInitialCapacity) {
    pairs.reserve(kInitialCapacity);
}

TKQstructure::TKQstructure(const char* newHead) : head(newHead), capacity(kInitialCapacity) {
    pairs.reserve(kInitialCapacity);
}

// Capacity starts at 0 only so that CopyPairsFrom can set it to the source's pair count.
TKQstructure::TKQstructure(const TKQstructure& source) : head(source.head), capacity(0) {
    CopyPairsFrom(source);
}

TKQstructure& TKQstructure::operator=(const TKQstructure& source) {
    if (this == &source) return *this;
    // Copy first so that assigning a tree one of its own values is safe.
    TKQstructure copy(source);
    head.swap(copy.head);
    pairs.swap(copy.pairs);
    // This is the copy's figure, the source's count, not the source's capacity: assigning a 3-pair
    // tree whose capacity is 16 leaves 3.
    capacity = copy.capacity;
    return *this;
}

TKQstructure::~TKQstructure() = default;

void TKQstructure::CopyPairsFrom(const TKQstructure& source) {
    capacity = source.GetCount();
    pairs.reserve(static_cast<size_t>(capacity));
    for (const Pair& pair : source.pairs) {
        // Each value is copied through the copy constructor, so the copy recurses down the whole
        // tree and no value is shared.
        pairs.push_back(Pair{pair.keyword, std::make_unique<TKQstructure>(*pair.value)});
    }
}

void TKQstructure::SetHead(const char* newHead) { head = newHead; }

const char* TKQstructure::GetKeyword(int index) const {
    KASSERT(index >= 0 && index < GetCount());
    return pairs[static_cast<size_t>(index)].keyword.c_str();
}

TKQstructure* TKQstructure::GetValueAt(int index) const {
    KASSERT(index >= 0 && index < GetCount());
    return pairs[static_cast<size_t>(index)].value.get();
}

int TKQstructure::FindIndex(const char* keyword) const {
    // Returns -1 when no keyword matches, which the callers treat as absent.
    for (int i = GetCount() - 1; i >= 0; --i) {
        if (KQ::strcasecmp(pairs[static_cast<size_t>(i)].keyword.c_str(), keyword) == 0) return i;
    }
    return -1;
}

void TKQstructure::AddValue(const char* keyword, TKQstructure* value) {
    KASSERT(value != nullptr);
    // Ownership is taken before the lookup, so a replaced old value is destroyed by the assignment
    // below.
    std::unique_ptr<TKQstructure> owned(value);
    int index = FindIndex(keyword);
    if (index >= 0) {
        // The stored keyword and its position stay unchanged: adding "Type" to a tree holding
        // "type" keeps "type".
        pairs[static_cast<size_t>(index)].value = std::move(owned);
        return;
    }
    Pair pair{keyword, std::move(owned)};  // copy the keyword before any growth
    if (GetCount() == capacity) {
        // A copy of a 3-pair tree has capacity 3; the 4th pair gives 3*2=6, which is below 16, so
        // the capacity becomes 16. A full 16 becomes 32.
        capacity = capacity * 2 < kInitialCapacity ? kInitialCapacity : capacity * 2;
        pairs.reserve(static_cast<size_t>(capacity));
    }
    pairs.push_back(std::move(pair));
}

TKQstructure* TKQstructure::FindValue(const char* keyword) const {
    int index = FindIndex(keyword);
    return index >= 0 ? pairs[static_cast<size_t>(index)].value.get() : nullptr;
}

TKQstructure* TKQstructure::GetValue(const char* keyword) const {
    TKQstructure* value = FindValue(keyword);
    KASSERT(value != nullptr);
    return value;
}

void TKQstructure::RemoveValue(const char* keyword) {
    int index = FindIndex(keyword);
    if (index < 0) return;
    // The last pair takes the removed pair's place.
    if (static_cast<size_t>(index) + 1 != pairs.size()) {
        // The order of the pairs changes: removing "a" from a, b, c leaves c, b.
        pairs[static_cast<size_t>(index)] = std::move(pairs.back());
    }
    pairs.pop_back();
}

void TKQstructure::SetString(const char* keyword, const char* text) {
    AddValue(keyword, new TKQstructure(text));
}

void TKQstructure::SetInteger(const char* keyword, long value) {
    SetString(keyword, FormatLong(value).c_str());
}

void TKQstructure::SetReal(const char* keyword, double value) {
    SetString(keyword, FormatFixed(value, kRealDecimals).c_str());
}

void TKQstructure::SetBoolean(const char* keyword, bool value) {
    SetString(keyword, value ? "true" : "false");
}

TKQstructure* TKQstructure::RequireValue(const char* keyword) const {
    TKQstructure* value = FindValue(keyword);
    if (value == nullptr) {
        // The error tree is handed to Error, whose shared_ptr frees it.
        TKQstructure* tree = MakeErrorTree("invalid-message");
        tree->SetString("expected", keyword);
        throw Error(tree);
    }
    return value;
}

void TKQstructure::RequireTag(const char* keyword, const char* expected) const {
    TKQstructure* value = RequireValue(keyword);
    // An empty expected value only checks that the keyword is present.
    if (expected[0] == '\0') return;
    if (KQ::strcasecmp(value->GetHead(), expected) == 0) return;
    TKQstructure* tree = MakeErrorTree("invalid-message");
    tree->SetString("tag", keyword);
    tree->SetString("expected-value", expected);
    throw Error(tree);
}

double ParseReal(const char* text) {
    double value = 0.0;
    if (!ScanKeywordTreeReal(text, &value)) {
        TKQstructure* tree = MakeErrorTree("invalid-message");
        tree->SetString("number-expected", text);
        throw TKQstructure::Error(tree);
    }
    return value;
}

long ParseLong(const char* text) {
    long value = 0;
    if (!ScanKeywordTreeInteger(text, &value)) {
        TKQstructure* tree = MakeErrorTree("invalid-message");
        tree->SetString("integer-expected", text);
        throw TKQstructure::Error(tree);
    }
    return value;
}

bool ParseBoolean(const char* text) {
    // The comparison uses KQ::strcasecmp, so any other text throws a type-error.
    if (KQ::strcasecmp(text, "TRUE") == 0) return true;
    if (KQ::strcasecmp(text, "FALSE") == 0) return false;
    TKQstructure* tree = MakeErrorTree("type-error");
    tree->SetString("expected", "boolean");
    throw TKQstructure::Error(tree);
}

TKQstructure* MakeErrorTree(const char* type) {
    TKQstructure* tree = new TKQstructure("error");
    tree->SetString("type", type);
    return tree;
}

char* JoinArguments(int count, char** words) {
    size_t length = 0;
    // Word 0 is skipped, and each word counts one extra byte for its trailing blank. For
    // {"prog","a","bc"} the length is 5, the result is "a bc ", and 6 bytes are allocated.
    for (int i = 1; i < count; ++i) length += std::strlen(words[i]) + 1;
    char* text = new char[length + 1];
    char* out = text;
    for (int i = 1; i < count; ++i) {
        size_t n = std::strlen(words[i]);
        std::memcpy(out, words[i], n);
        out += n;
        *out++ = ' ';
    }
    *out = '\0';
    return text;
}
