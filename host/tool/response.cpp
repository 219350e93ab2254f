// modhost response: not written yet.
#include <cstdio>

#include "cli.h"

namespace modhost {

int CommandResponse(const Args&) {
    std::fprintf(stderr, "modhost: response is not available yet\n");
    return 2;
}

}  // namespace modhost
