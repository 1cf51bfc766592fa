// The names of the SQLite export: the table's, and how SQL text quotes a name
// (the columns are named by the host library's one naming rule).  No SQLite
// needed here.

#include <algorithm>
#include <string>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/host/text.h"
#include "sqlite_export.h"

namespace sdb::tools::dump {

// Keeps what follows the last separator, up to its last dot: "data/a.b.sdb" gives "a.b". A dot at
// the very start cuts nothing, so ".sdb" stays whole; a path that ends in a separator gives an
// empty name, which UsableTableName refuses.
std::string DefaultTableName(const std::string& inputPath) {
    if (inputPath == SDB_STANDARD_INPUT) return "stdin";  // as csvkit names it
    const size_t cut = inputPath.find_last_of("/\\");
    const std::string base = cut == std::string::npos ? inputPath : inputPath.substr(cut + 1);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return base;
    return base.substr(0, dot);
}

bool UsableTableName(const std::string& name, std::string* why) {
    if (name.empty()) {
        *why = "the table name is empty";
        return false;
    }
    if (name.find('\0') != std::string::npos) {
        *why = "the table name holds a zero byte";
        return false;
    }
    // Lowered first, so that "SQLite_x" is refused too; rfind from 0 can match only at the start.
    if (sdb::host::AsciiLower(name).rfind("sqlite_", 0) == 0) {
        *why = "SQLite keeps the names that begin with 'sqlite_' for itself";
        return false;
    }
    return true;
}

// Only a name made from the path is tested here; a chosen one goes to *name as it is.
bool ChooseTableName(const std::string& chosen, const std::string& inputPath, std::string* name, std::string* why) {
    if (!chosen.empty()) {
        *name = chosen;
        return true;
    }
    *name = DefaultTableName(inputPath);
    std::string reason;
    if (UsableTableName(*name, &reason)) return true;
    *why = "no table name from '" + inputPath + "': " + reason + "; name one with --table";
    return false;
}

bool TableNamesOf(const std::vector<std::string>& inputs, std::vector<std::string>* names, std::string* why) {
    names->clear();
    // SQLite takes table names that differ only in ASCII case as the same.
    std::vector<std::string> taken;  // lower case
    for (const std::string& input : inputs) {
        std::string name;
        if (!ChooseTableName("", input, &name, why)) return false;
        std::string unique = name;
        // Each candidate is looked up again, since a suffixed name may be taken too: "a.sdb",
        // "A.sdb", "a.sdb" become "a", "A_2", "a_3".
        for (int n = 2; std::find(taken.begin(), taken.end(), sdb::host::AsciiLower(unique)) != taken.end(); ++n) {
            unique = name + "_" + std::to_string(n);
        }
        taken.push_back(sdb::host::AsciiLower(unique));
        names->push_back(unique);
    }
    return true;
}

std::string QuotedIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is doubled, so that it doesn't end the identifier: a"b becomes
        // "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace sdb::tools::dump
