// Why and where an input is refused.
#pragma once

#include <cstddef>
#include <string>

namespace sdb::tools::make {

struct Refusal {
    size_t line = 0;    // 1-based line of the input
    size_t column = 0;  // 1-based number of the cell within its row
    std::string message;
};

}  // namespace sdb::tools::make
