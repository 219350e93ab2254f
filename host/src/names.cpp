/*
 * Finds the known names nearest to a mistyped one and words them as a hint for an error message.
 * Names are compared trimmed and in lower case by edit distance; those within a tolerance are
 * ranked and joined with commas and a final "or". When nothing is near the hint is an empty
 * string, so callers can append it without a test.
 */
#include "modhost/names.h"

#include <algorithm>
#include <cctype>

namespace modhost {

std::string TrimBlanks(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    const size_t b = s.find_last_not_of(' ');
    // A string of blanks alone has no first non-blank, so it gives an empty string.
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

namespace {

std::string Folded(const std::string& s) {
    std::string out = TrimBlanks(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapped neighbours cost one edit instead of two replacements, so "ab" and "ba" are 1
            // apart.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> ClosestNames(const std::string& wanted, const std::vector<std::string>& known,
                                      size_t limit) {
    const std::string w = Folded(wanted);
    // Up to 8 characters tolerate 2 edits; 12 characters tolerate 4.
    const size_t allowed = std::max<size_t>(2, w.size() / 3);
    std::vector<std::pair<size_t, std::string>> near;
    for (const auto& k : known) {
        const std::string f = Folded(k);
        size_t d = Distance(w, f);
        // A fragment of a longer name stays in reach: "cut" is 10 edits from "filter cutoff" but
        // counts as 2.
        if (!w.empty() && w.size() >= 3 && f.find(w) != std::string::npos) d = std::min(d, allowed);
        const bool seen = std::any_of(near.begin(), near.end(), [&](const auto& n) { return n.second == k; });
        if (d <= allowed && !seen) near.push_back({d, k});
    }
    // Equally near names keep the order of the known list.
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (size_t i = 0; i < near.size() && i < limit; ++i) out.push_back(near[i].second);
    return out;
}

std::string DidYouMean(const std::string& wanted, const std::vector<std::string>& known) {
    const auto near = ClosestNames(wanted, known);
    if (near.empty()) return std::string();
    std::string text = "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i) {
        if (i > 0) text += i + 1 == near.size() ? " or " : ", ";
        text += "'" + near[i] + "'";
    }
    return text + "?";
}

}  // namespace modhost
