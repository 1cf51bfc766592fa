/*
 * Prints a description of the open file: a few lines on the whole file, then a table with a row
 * for each field. Between the two it reads the records to the end, because the count of undefined
 * bytes covers only what the session has read. The table is built as text cells first, so that
 * column widths can be measured before a line is written.
 */
#include "schema.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "columns.h"
#include "records.h"
#include "replacements.h"
#include "text_width.h"

namespace sdb::tools::dump {

namespace {

// The field's own name, decoded (the raw encoding: its bytes as they are).
std::string FieldName(const SdbSession* session, const SdbField& f) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.name);
    std::string out(4 * sizeof f.name, '\0');
    // The returned length is limited to one less than the buffer, so a longer decoded name is cut
    // and not read past the end.
    out.resize(std::min(SdbSessionDecodeText(session, bytes, f.nameLength, out.data(), out.size()), out.size() - 1));
    return out;
}

// Taking the array by reference keeps its size known, so sizeof gives 16 and not a pointer's size.
// The result points into the caller's buffer and lives only as long as it does.
char* Fixed(double value, char (&out)[16]) {
    std::snprintf(out, sizeof out, "%.2f", value);
    return out;
}

// The encoding, and whether it was given or found, over what and how surely.
std::string EncodingLine(const SdbSession* session) {
    // Starts zeroed, so a choice that is not filled in reads as an encoding that was given.
    SdbEncodingChoice c{};
    SdbSessionEncodingChoice(session, &c);
    std::string line = std::string("encoding: ") + SdbEncodingName(SdbSessionEncoding(session));
    if (!c.found) return line + ", given";
    if (c.ascii) return line + ", found: the text is ASCII";
    char confidence[16];
    // Both forms open a bracket that the line with the byte counts closes. A whole line can end ",
    // found (confidence 0.50, over cp437; 3 of 200 text bytes from 0x80 up)".
    line += c.weak ? ", found with low confidence (" : ", found (confidence ";
    line += Fixed(c.confidence, confidence);
    // A runner-up equal to the encoding itself means no rival to name.
    if (c.runnerUp != c.encoding) line += std::string(", over ") + SdbEncodingName(c.runnerUp);
    line += "; " + std::to_string(c.highBytes) + " of " + std::to_string(c.textBytes) + " text bytes from 0x80 up)";
    if (c.weak) line += "; name it with --encoding";
    return line;
}

}  // namespace

// Uses up the session's records, so the caller can ask afterwards how reading ended, as RunMode
// does with Ending.
void PrintSchema(SdbSession* session, const std::string& fileName, Output* out) {
    const SdbEncoding encoding = SdbSessionEncoding(session);
    const bool rawText = encoding == SDB_ENCODING_RAW;
    out->Line("file: " + fileName);
    out->Line(EncodingLine(session));
    out->Line(std::string("layout: ") + (SdbSessionFixedLayout(session) ? "fixed" : "packed"));
    out->Line("records announced: " + std::to_string(SdbSessionAnnouncedRecords(session)));
    out->Line("fields: " + std::to_string(SdbSessionFieldCount(session)));
    // The text values are read (and the reading's end left to the dump and
    // --check to tell) only for what their bytes decode to.
    ReadRecords(session, std::nullopt, [](uint32_t, uint32_t) { return true; });
    // Has to follow the reading above; before it, the bytes in the text values would not be
    // counted yet.
    const std::string replacements = ReplacementNote(session);
    if (!replacements.empty()) out->Line("text: " + replacements);
    // Without fields there is nothing to tabulate, so not even the heading row is written.
    if (SdbSessionFieldCount(session) == 0) return;
    out->Line("");
    std::vector<std::vector<std::string>> rows;
    rows.push_back(
        {"#", "name", "type", "meaning", "width", "display", "size", "kind", "subkind", "flags", "parameter", "class"});
    for (uint32_t i = 0; i < SdbSessionFieldCount(session); ++i) {
        const SdbField& f = *SdbSessionField(session, i);
        char flags[16];
        std::snprintf(flags, sizeof flags, "0x%x", f.info.valueFlags);
        rows.push_back({std::to_string(i), Visible(FieldName(session, f)), std::to_string(f.type),
                        SdbTypeMeaning(f.type), std::to_string(f.width), std::to_string(f.displayWidth),
                        std::to_string(f.info.size), std::to_string(f.info.valueKind),
                        std::to_string(f.info.valueSubKind), flags, std::to_string(f.info.valueParameter),
                        std::to_string(f.info.valueClass)});
    }
    // Sized from the heading row, so each row must have the same 12 cells: a new column needs its
    // heading and its value added together.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        // Measures the width shown, not the bytes, and includes the heading: "name" over "id" and
        // "amount" gives 6.
        for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayLength(row[c], rawText));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) line += Padded(row[c], widths[c], false, rawText) + "  ";
        // Removes the padding and the two-space gap left after the last cell.
        TrimRight(&line);
        out->Line(line);
    }
}

}  // namespace sdb::tools::dump
