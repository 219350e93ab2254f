// Finding a deliverable given by name or by path (in the tool library, so
// that the Python package finds deliverables as modhost does).
#pragma once

#include <string>
#include <vector>

namespace modhost {

// A deliverable given by name or by path: a text with a slash, or the
// name of a file that exists, is a path; anything else is a name looked
// for in `dirs` (a .so/.dll suffix may be given). Empty with a message
// (the names close to it and the folders searched) when nothing is found.
std::string ResolvePlugin(const std::string& name_or_path, const std::vector<std::string>& dirs, std::string* error);

}  // namespace modhost
