#include "help.h"

#include <string>
#include <vector>

#include "formats.h"
#include "option_rows.h"
#include "sdb/field_types.h"

namespace sdb::tools::dump {

namespace {

constexpr size_t kLabelWidth = 18;                   // "--columns A,B,..." and the room after it
constexpr size_t kTextColumn = 2 + kLabelWidth + 2;  // where the help of an option begins
constexpr size_t kLineWidth = 77;                    // the most characters of a line of --format's help

// "  LABEL   first line" and the lines after it under the first.
std::string Entry(const std::string& label, const std::string& text) {
    std::string out =
        "  " + label + std::string(label.size() < kTextColumn - 2 ? kTextColumn - 2 - label.size() : 1, ' ');
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        out += text.substr(start, end - start) + "\n";
        if (end == std::string::npos) return out;
        start = end + 1;
        out += std::string(kTextColumn, ' ');
    }
}

// The words split into lines of at most kLineWidth characters from kTextColumn on.
std::string Wrapped(const std::string& words) {
    std::string out;
    size_t length = 0;
    for (size_t start = 0; start < words.size();) {
        const size_t space = words.find(' ', start);
        const size_t end = space == std::string::npos ? words.size() : space;
        const std::string word = words.substr(start, end - start);
        if (length > 0 && kTextColumn + length + 1 + word.size() > kLineWidth) {
            out += '\n';
            length = 0;
        } else if (length > 0) {
            out += ' ';
            ++length;
        }
        out += word;
        length += word.size();
        start = end + 1;
    }
    return out;
}

// The help of --format: the formats of this build, and those it lacks.
std::string FormatList() {
    std::vector<std::string> shown;
    std::string lacking;
    for (const FormatRow* f : Formats()) {
        if (f->available()) {
            shown.emplace_back(f->summary);
        } else {
            lacking += std::string("; ") + f->name + " is not in this build, which was made without " + f->builtWithout;
        }
    }
    // The help has always put a comma before the "or" of four formats or more.
    return Wrapped(ChoiceList(shown, shown.size() > 3) + lacking);
}

std::string EntryOf(const OptionRow& row) {
    const std::string label = row.argument != nullptr ? std::string(row.name) + " " + row.argument : row.name;
    return Entry(label, row.help != nullptr ? row.help : FormatList());
}

std::string Section(OptionRow::Section section) {
    std::string out;
    for (const OptionRow& row : OptionRows()) {
        if (row.section == section) out += EntryOf(row);
    }
    return out;
}

// The section an option of the formats' sections stands in: the first of a
// format of this build that takes it; the later ones' notes refer to it.
const FormatRow* FirstSectionOf(const OptionRow& row) {
    for (const FormatRow* f : Formats()) {
        if (f->sectionHeading != nullptr && f->available() && NamesOption(f->takes, row.name)) return f;
    }
    return nullptr;
}

// "       sdbdump --format xlsx ... FILE..." for each format of this build
// that takes several FILEs.
std::string SeveralFilesUsage() {
    std::string out;
    for (const FormatRow* f : Formats()) {
        if (f->severalFilesUsage != nullptr && f->available()) {
            out += std::string("       sdbdump ") + f->severalFilesUsage + "\n";
        }
    }
    return out;
}

// The sections of the formats that have one, where this build has them.
std::string FormatSections() {
    std::string out;
    for (const FormatRow* f : Formats()) {
        if (f->sectionHeading == nullptr || !f->available()) continue;
        out += std::string(f->sectionHeading) + "\n";
        for (const OptionRow& row : OptionRows()) {
            if (row.section == OptionRow::kFormatSection && NamesOption(f->takes, row.name) &&
                FirstSectionOf(row) == f) {
                out += EntryOf(row);
            }
        }
        const std::string note = f->sectionNote;
        for (size_t start = 0; start < note.size();) {
            const size_t end = note.find('\n', start);
            out += "  " + note.substr(start, end - start) + "\n";
            if (end == std::string::npos) break;
            start = end + 1;
        }
        out += "\n";
    }
    return out;
}

std::string Help() {
    const std::string typeCodes =
        std::to_string(sdb::format::kFirstTypeCode) + " to " + std::to_string(sdb::format::kLastTypeCode);
    return "usage: sdbdump [options] FILE\n"
           "       sdbdump --check [options] FILE...\n" +
           SeveralFilesUsage() +
           "\n"
           "Shows what the Smart DataBase filter reads from FILE: its field descriptions\n"
           "or its records; or checks files. Data go to stdout, messages to stderr. A\n"
           "FILE of - is standard input; it, a pipe or a FIFO is read to its end first,\n"
           "into a private temporary file (TMPDIR) that nothing outlives.\n"
           "\n"
           "what to show:\n" +
           Entry("(default)", "the records") + Section(OptionRow::kWhatToShow) +
           "\n"
           "records:\n" +
           Section(OptionRow::kRecords) + "\n" + FormatSections() + "reading:\n" + Section(OptionRow::kReading) + "\n" +
           Entry("-h, --help", "this text") + Entry("--version", "the version") +
           "\n"
           "Fields whose type code is not " +
           typeCodes +
           " never have values: they show in --schema\n"
           "only. Every output names the columns alike: a field's name, made unique (a\n"
           "name an earlier field has, compared without regard to case, gets _2, _3, ...),\n"
           "field_N for a field without a name (N its field number, from 1). A table\n"
           "column is as wide as the field's display width, at most 40 characters; a\n"
           "longer text is cut, its last character shown as '~'. A date or time that no\n"
           "calendar shows (a day outside the years 1 to 9999, a time outside a day,\n"
           "0 to 1) is given in hex; a time is shown to its second, rounded down. A\n"
           "FILE that cannot be a database (shorter than a header, field definitions\n"
           "past its first block, a first block past its end) is refused before it is\n"
           "read (exit 7).\n";
}

}  // namespace

const char* HelpText() {
    static const std::string text = Help();
    return text.c_str();
}

}  // namespace sdb::tools::dump
