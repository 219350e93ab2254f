// The symbols a deliverable file exports, read from the file itself (the
// ELF dynamic symbol table of a .so, the export directory of a DLL), so
// that the lint sees data symbols too and works when loading fails.
#pragma once

#include <string>
#include <vector>

namespace modhost::validate {

// False with a message when the file is neither a shared ELF object nor a
// PE DLL, or its tables cannot be read.
bool ReadExports(const std::string& path, std::vector<std::string>* names, std::string* error);

}  // namespace modhost::validate
