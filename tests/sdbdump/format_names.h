// The formats of sdbdump's build that write the records to stdout, by name,
// from its rows: the cases that hold for every such format loop over them.
#pragma once

#include <string>
#include <vector>

#include "formats.h"

namespace sdb::testing {

inline std::vector<std::string> RecordFormatNames() {
    std::vector<std::string> names;
    for (const sdb::tools::dump::FormatRow* f : sdb::tools::dump::Formats()) {
        if (!f->writesFile && f->available()) names.emplace_back(f->name);
    }
    return names;
}

}  // namespace sdb::testing
