/*
 * Turns SQL text into plain strings and back: ArgumentText strips blanks and quotes from an
 * argument, QuotedName puts a name in quotes.
 */
#include "sql_text.h"

#include "extension_api.h"

namespace sdb::sqlite {

std::string ArgumentText(const std::string& argument) {
    const size_t first = argument.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const std::string text = argument.substr(first, argument.find_last_not_of(" \t\r\n") - first + 1);
    const char quote = text[0];
    // A lone quote is its own first and last character; the length test returns it unchanged.
    if ((quote != '\'' && quote != '"') || text.size() < 2 || text.back() != quote) return text;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        if (text[i] == quote && text[i + 1] == quote) ++i;
    }
    return out;
}

std::string QuotedName(const std::string& name) {
    char* quoted = sqlite3_mprintf("\"%w\"", name.c_str());
    // sqlite3_mprintf gives null when memory runs out, and the name is then empty.
    std::string out = quoted != nullptr ? quoted : "";
    sqlite3_free(quoted);
    return out;
}

}  // namespace sdb::sqlite
