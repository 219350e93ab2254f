// Where in a JSON text a value is, as "line:column", for messages that
// point at the place of a mistake the way compilers do.
#pragma once

#include <string>
#include <vector>

namespace modhost {

// The line and column (from 1) of byte `offset` of `text`.
std::string LineColumn(const std::string& text, size_t offset);

// The place of the value reached from the top of `text` (valid JSON) by
// `path`: object keys, and array indices written as numbers ("0" is the
// first element). Empty when the path leads nowhere.
std::string PlaceOf(const std::string& text, const std::vector<std::string>& path);

}  // namespace modhost
