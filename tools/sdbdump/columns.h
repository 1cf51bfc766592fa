// The columns of sdbdump's outputs: which fields they show, in what order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdb/host/session.h"

namespace sdb::tools::dump {

// A column of the output: a field that has values, or the positions column
// (no field; its cells are the records' positions).  Named by the host
// library's one naming rule (SdbSessionColumnName, SDB_POSITION_COLUMN).
struct Column {
    const SdbField* field;  // null: the positions column
    std::string name;       // UTF-8
    // The name as the text formats write it, in the encoding their texts
    // are in: UTF-8, or for the raw encoding one byte per character (the
    // inverse of the naming rule's reading of raw bytes).
    std::string text;
};

// The names of a --columns value, split at its commas as a CSV row is: a name
// that begins with a double quote runs to the next lone double quote, holds
// commas, and "" in it is one quote; a quote elsewhere is itself.  Nothing
// with the reason when a name is empty, a quote is not closed, or something
// other than a comma follows a closing quote ("names an empty column", ...).
std::optional<std::vector<std::string>> ParseColumnList(std::string_view list, std::string* why);

// Every field that has values, in field order.
std::vector<Column> ValueColumns(const SdbSession* session);

// The columns a run shows.  Without a choice: the positions column first
// when positions is set, then every field that has values.  With one
// (--columns): the columns named there, in that order, each name matched
// without regard to ASCII case (the names are unique that way);
// SDB_POSITION_COLUMN names the positions column, which positions puts first
// unless the choice places it.  False with the reason when a name is
// unknown or given twice.
bool ChooseColumns(const SdbSession* session, bool positions, const std::vector<std::string>& chosen,
                   std::vector<Column>* columns, std::string* why);

// A column right-aligned in a table and a number in JSON: a number field or
// the positions column.
bool IsNumberColumn(const Column& column);

}  // namespace sdb::tools::dump
