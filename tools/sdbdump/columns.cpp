/*
 * Works out which columns an output shows and in what order. ParseColumnList splits the user's
 * list into names, and ChooseColumns matches those against the fields that ValueColumns takes from
 * the session, with the positions column added. A Column keeps the session's field pointer, not a
 * copy of the field. Failures are told through why, which is written only when the result is a
 * failure.
 */
#include "columns.h"

#include <algorithm>
#include <utility>

#include "sdb/field_types.h"
#include "sdb/host/text.h"
#include "text_width.h"

namespace sdb::tools::dump {

// Each pass reads one name and stops on the comma after it or at the end of the list. The list
// a,"b,""c" gives the two names a and b,"c.
std::optional<std::vector<std::string>> ParseColumnList(std::string_view list, std::string* why) {
    std::vector<std::string> names;
    size_t at = 0;
    while (true) {
        std::string name;
        if (at < list.size() && list[at] == '"') {
            for (++at;; ++at) {
                if (at == list.size()) {
                    *why = "opens a quote that is not closed: " + sdb::host::Quoted("\"" + name);
                    return std::nullopt;
                }
                if (list[at] != '"') {
                    name += list[at];
                } else if (at + 1 < list.size() && list[at + 1] == '"') {
                    name += '"';
                    ++at;
                } else {
                    break;
                }
            }
            ++at;  // past the closing quote
            if (at < list.size() && list[at] != ',') {
                *why = "has " + sdb::host::Quoted(list.substr(at, 1)) + " after the quoted name " +
                       sdb::host::Quoted(name) + ", not a comma";
                return std::nullopt;
            }
        } else {
            const size_t end = std::min(list.find(',', at), list.size());
            name = list.substr(at, end - at);
            at = end;
        }
        if (name.empty()) {
            *why = "names an empty column";
            return std::nullopt;
        }
        names.push_back(std::move(name));
        // The end is tested only after a name, so the list "a," goes round once more, reads an
        // empty name and is refused. An empty list fails the same way.
        if (at == list.size()) return names;
        ++at;  // past the comma
    }
}

std::vector<Column> ValueColumns(const SdbSession* session) {
    const bool raw = SdbSessionEncoding(session) == SDB_ENCODING_RAW;
    std::vector<Column> columns;
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField* f = SdbSessionField(session, i);
        if (f->valueIndex < 0) continue;  // a field of this code never has a value
        const std::string name = SdbSessionColumnName(session, i);
        std::string text = name;
        if (raw) {
            text.clear();
            // Each code point becomes one byte: U+00E9, the two bytes C3 A9 in UTF-8, is written
            // as E9. NextCodePoint moves at forward.
            for (size_t at = 0; at < name.size();) text += static_cast<char>(NextCodePoint(name, &at));
        }
        columns.push_back({f, name, text});
    }
    return columns;
}

bool ChooseColumns(const SdbSession* session, bool positions, const std::vector<std::string>& chosen,
                   std::vector<Column>* columns, std::string* why) {
    const Column positionsColumn{nullptr, SDB_POSITION_COLUMN, SDB_POSITION_COLUMN};
    std::vector<Column> all = ValueColumns(session);
    columns->clear();
    if (chosen.empty()) {
        if (positions) columns->push_back(positionsColumn);
        columns->insert(columns->end(), all.begin(), all.end());
        return true;
    }
    // The positions column takes index 0, which the list of names in the message below and the
    // last test of taken both rely on.
    all.insert(all.begin(), positionsColumn);
    std::vector<bool> taken(all.size(), false);
    for (const std::string& name : chosen) {
        const std::string key = sdb::host::AsciiLower(name);
        size_t found = all.size();
        for (size_t i = 0; i < all.size(); ++i) {
            if (sdb::host::AsciiLower(all[i].name) == key) found = i;
        }
        if (found == all.size()) {
            std::string names;
            for (size_t i = 1; i < all.size(); ++i) names += (i > 1 ? ", " : "") + sdb::host::Quoted(all[i].name);
            const std::string positionsName = sdb::host::Quoted(SDB_POSITION_COLUMN);
            *why = "no column is named " + sdb::host::Quoted(name) + "; the columns are " +
                   (names.empty() ? "none but " + positionsName : names + " (and " + positionsName + ")");
            return false;
        }
        // Matching ignores case, so "ID,id" finds the same index twice and ends here. The columns
        // chosen before it stay in the output vector.
        if (taken[found]) {
            *why = "the column " + sdb::host::Quoted(all[found].name) + " is named twice";
            return false;
        }
        taken[found] = true;
        columns->push_back(all[found]);
    }
    // With positions set, the choice "b,a" gives the positions column, b, a; a choice that names
    // the positions column keeps it where it stands.
    if (positions && !taken[0]) columns->insert(columns->begin(), positionsColumn);
    return true;
}

bool IsNumberColumn(const Column& column) {
    return column.field == nullptr ||
           sdb::format::ValueMeaningOf(column.field->type) == sdb::format::ValueMeaning::kNumber;
}

}  // namespace sdb::tools::dump
