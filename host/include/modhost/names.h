// Suggestions for a misspelt name: the known names closest to it.
#pragma once

#include <string>
#include <vector>

namespace modhost {

// `s` without the blanks around it.
std::string TrimBlanks(const std::string& s);

// The known names close to `wanted` (by edit distance, ignoring case and
// surrounding blanks, or containing it), closest first, at most `limit`.
std::vector<std::string> ClosestNames(const std::string& wanted, const std::vector<std::string>& known,
                                      size_t limit = 3);

// "; did you mean 'a' or 'b'?" for the closest names, or "" when none is
// close.
std::string DidYouMean(const std::string& wanted, const std::vector<std::string>& known);

}  // namespace modhost
