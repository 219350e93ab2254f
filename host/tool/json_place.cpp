/*
 * Finds a value by walking the raw text once from the front, without building a tree. Find matches
 * one path element per level and calls itself for the next, while Skip passes over the siblings in
 * between. All steps share the position i_, so each must leave it just behind what it has read.
 * The offset found is then turned into a line and column.
 */
#include "json_place.h"

#include <cctype>

namespace modhost {

namespace {

constexpr size_t kNowhere = std::string::npos;

// A walk through JSON text that is known to be valid (the parser took
// it); every step still stops at the end of the text.
class Walk {
public:
    explicit Walk(const std::string& text) : t_(text) {}

    // The offset of the value at path[k...] from here, or kNowhere.
    size_t Find(const std::vector<std::string>& path, size_t k) {
        Blanks();
        // The path is used up, so the value starts here. The check on its first character turns an
        // empty text or a missing value into kNowhere.
        if (k == path.size())
            return StartsValue() ? i_ : kNowhere;
        if (At('{'))
            return FindInObject(path, k);
        if (At('['))
            return FindInArray(path, k);
        return kNowhere;
    }

private:
    bool StartsValue() const {
        return i_ < t_.size() && std::string("\"{[-0123456789tfn").find(t_[i_]) != std::string::npos;
    }
    bool At(char c) const { return i_ < t_.size() && t_[i_] == c; }
    void Blanks() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_])))
            ++i_;
    }
    // A missing character is no error here, which lets one call serve both between elements and
    // after the last one.
    void Expect(char c) {
        Blanks();
        if (At(c))
            ++i_;
    }
    // Must be called on an opening quote. A backslash is dropped and the character after it taken
    // as it is, so an escaped quote does not end the string.
    std::string Text() {
        std::string s;
        ++i_;  // the opening quote
        while (i_ < t_.size() && t_[i_] != '"') {
            if (t_[i_] == '\\')
                ++i_;
            if (i_ < t_.size())
                s += t_[i_++];
        }
        // In a text that is cut off this can step beyond the end, so every read elsewhere tests i_
        // against the size first.
        ++i_;
        return s;
    }
    // Steps over one value.
    void Skip() {
        Blanks();
        if (At('"')) {
            Text();
        } else if (At('{') || At('[')) {
            const char close = At('{') ? '}' : ']';
            const bool object = close == '}';
            ++i_;
            for (Blanks(); i_ < t_.size() && !At(close); Blanks()) {
                // If a round consumes nothing, as with a stray '}' inside an array, the loop would
                // never end; comparing positions stops it.
                const size_t before = i_;
                if (object) {
                    if (!At('"'))
                        return;  // not JSON after all
                    Text();
                    Expect(':');
                }
                Skip();
                Expect(',');
                if (i_ == before)
                    return;  // not JSON after all
            }
            ++i_;
        } else {
            // Numbers, true, false and null have no closing mark, so they run up to a blank, a
            // comma or a closing bracket.
            while (i_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[i_])) && t_[i_] != ',' &&
                   t_[i_] != '}' && t_[i_] != ']') {
                ++i_;
            }
        }
    }
    size_t FindInObject(const std::vector<std::string>& path, size_t k) {
        ++i_;
        for (Blanks(); i_ < t_.size() && !At('}'); Blanks()) {
            if (!At('"'))
                return kNowhere;  // not JSON after all
            const std::string key = Text();
            Expect(':');
            // The first matching key decides: should the rest of the path fail below it, a later
            // duplicate is not tried.
            if (key == path[k])
                return Find(path, k + 1);
            Skip();
            Expect(',');
        }
        return kNowhere;
    }
    size_t FindInArray(const std::vector<std::string>& path, size_t k) {
        ++i_;
        size_t n = 0;
        for (Blanks(); i_ < t_.size() && !At(']'); Blanks(), ++n) {
            // The index is compared as text, so "01" or a word matches no element.
            if (std::to_string(n) == path[k])
                return Find(path, k + 1);
            const size_t before = i_;
            Skip();
            Expect(',');
            if (i_ == before)
                return kNowhere;  // not JSON after all
        }
        return kNowhere;
    }

    // Held by reference, so the text must outlive the walk.
    const std::string& t_;
    size_t i_ = 0;
};

}  // namespace

// Columns count bytes, not characters. In "a\nbc" offset 3 gives 2:2, and an offset past the end
// gives the place just after the last byte.
std::string LineColumn(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    for (size_t k = 0; k < offset && k < text.size(); ++k) {
        if (text[k] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

std::string PlaceOf(const std::string& text, const std::vector<std::string>& path) {
    // In {"a": [5, 7]} the path "a", "1" leads to offset 10, reported as 1:11.
    const size_t at = Walk(text).Find(path, 0);
    return at == kNowhere ? std::string() : LineColumn(text, at);
}

}  // namespace modhost
