// A bundle's LV2 ports as a Markdown table, for the module reference pages.
#pragma once

#include <string>

#include "port_map.h"

namespace selv2 {

std::string PortTableMarkdown(const BundleSpec& b);

}  // namespace selv2
