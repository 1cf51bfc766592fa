// The SQL text the extension reads and writes: a module argument as
// CREATE VIRTUAL TABLE hands it over, and a name in a declared schema.
#pragma once

#include <string>

namespace sdb::sqlite {

// A module argument as text: 'a''b' and "a""b" are a'b and a"b, anything
// else is itself without the blanks around it.
std::string ArgumentText(const std::string& argument);

// A name in double quotes, each double quote doubled (SQLite's own %w).
std::string QuotedName(const std::string& name);

}  // namespace sdb::sqlite
