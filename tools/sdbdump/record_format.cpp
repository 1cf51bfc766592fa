/*
 * Stores what each record format works from and builds its cell writer from the format's own copy
 * of the options, filled before it.
 */
#include "record_format.h"

namespace sdb::tools::dump {

RecordFormat::RecordFormat(const SdbSession* session, const FormatOptions& options, std::vector<Column> columns,
                           Output* out)
    : session_(session), options_(options), columns_(std::move(columns)), out_(out), cells_(session, options_.cells) {}

}  // namespace sdb::tools::dump
