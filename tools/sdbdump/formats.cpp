// The list of sdbdump's formats: a new format is its file, with its row, and
// its line here.

#include "formats.h"

#include "sdb/host/text.h"

namespace sdb::tools::dump {

// Keeps one table of pointers to the format rows, which the lookups walk in order. The rows have
// static storage, so pointers and references handed out hold until the program ends. Two string
// helpers serve the option lists and messages.
extern const FormatRow kTableFormat;   // table_format.cpp
extern const FormatRow kCsvFormat;     // csv_format.cpp
extern const FormatRow kJsonlFormat;   // jsonl_format.cpp
extern const FormatRow kSqliteFormat;  // sqlite_format.cpp
extern const FormatRow kXlsxFormat;    // xlsx_format.cpp
extern const FormatRow kSqlFormat;     // sql_format.cpp

namespace {

const FormatRow* const kFormats[] = {
    &kTableFormat, &kCsvFormat, &kJsonlFormat, &kSqliteFormat, &kXlsxFormat, &kSqlFormat,
};

}  // namespace

std::span<const FormatRow* const> Formats() {
    return kFormats;
}

const FormatRow& DefaultFormat() {
    return *kFormats[0];
}

const FormatRow* FindFormat(std::string_view name) {
    // The match is exact, case included, and finds a row this build lacks too: callers check
    // available().
    for (const FormatRow* f : kFormats) {
        if (name == f->name) return f;
    }
    return nullptr;
}

const char* FormatChoices() {
    // Built at the first call and kept, so the returned pointer stays valid.
    static const std::string choices = [] {
        std::vector<std::string> names;
        for (const FormatRow* f : kFormats) {
            if (f->available()) names.emplace_back(f->name);
        }
        return ChoiceList(names, false);
    }();
    return choices.c_str();
}

bool NamesOption(const char* names, std::string_view name) {
    if (names == nullptr) return false;
    for (const std::string_view named : sdb::host::SplitAt(names, ' ')) {
        // Whole names are compared: "ab" does not hold "a".
        if (named == name) return true;
    }
    return false;
}

std::string ChoiceList(const std::vector<std::string>& items, bool serialComma) {
    std::string list;
    for (size_t i = 0; i < items.size(); ++i) {
        // With three items, i = 1 puts ", " and i = 2 " or "; two items with serialComma give "a,
        // or b".
        if (i > 0) list += i + 1 < items.size() ? ", " : (serialComma ? ", or " : " or ");
        list += items[i];
    }
    return list;
}

}  // namespace sdb::tools::dump
