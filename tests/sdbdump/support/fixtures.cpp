/*
 * Assembles small databases in memory with the writer, puts them on disk on request, and spells
 * out text the tool is expected to print for them. People, Fixed and Empty only fill a builder;
 * the file's bytes come into being when WriteFixture calls Assemble. PeopleWarning is tied to the
 * fields of People, so the two have to change together.
 */
#include "fixtures.h"

#include <string>

#include "sdb/tools/publish/published_file.h"

namespace sdb::testing {

using writer::Cell;
using writer::DatabaseBuilder;

DatabaseBuilder People() {
    DatabaseBuilder b;
    b.AddField("NAME", writer::kTextType, 12)
        .AddField("NOTE", 7, 4)
        .AddField("PRICE", writer::kNumberType, 8)
        .AddField("QTY", writer::kNumber4Type, 8)
        .AddField("BORN", writer::kDateType, 8)
        .AddField("AT", writer::kTimeType, 8);
    // Cells stand in the order of the AddField calls, so the second one, for NOTE, is missing in
    // each of the three records.
    b.AddRecord({Cell::Text("Caf\x82"), Cell::Missing(), Cell::Number(1.5), Cell::Number(-2), Cell::Date(1970, 1, 1),
                 Cell::Time(12, 30, 15)});
    b.AddRecord({Cell::Text("a,\"b\"~c"), Cell::Missing(), Cell::Missing(), Cell::Number(1e21), Cell::Missing(),
                 Cell::Time(0, 0, 1)});
    b.AddRecord({Cell::Text("two\nlines"), Cell::Missing(), Cell::Number(0.1),
                 Cell::Missing(writer::kSecondNoValueFlag), Cell::Date(1899, 12, 31), Cell::Missing()});
    return b;
}

std::string PeopleWarning(const std::string& file) {
    return "sdbdump: warning: " + file +
           ": 1 field whose type code is none of the field types: offset 2136: field 2 'NOTE': the type code 7 is "
           "not one of 1 to 6, so the field never has a value\n";
}

DatabaseBuilder Fixed() {
    DatabaseBuilder b;
    b.SetLayoutByte(writer::kFixedLayout);
    b.AddField("CODE", writer::kTextType, 6)
        .AddField("REMARK", writer::kLongTextType, 80)
        .AddField("DAY", writer::kDateType, 12);
    // Seven bytes and fifty x make 57, which leaves part of the column's width of 80 unused.
    const std::string remark = "R\xE9sum\xE9 " + std::string(50, 'x');
    b.AddSkipBlock(writer::kPassedOverBlockKind, 5);
    b.AddRecord({Cell::Text("ABCDEF"), Cell::Text(remark), Cell::Date(2000, 2, 29)});
    b.AddSkipBlock(writer::kSecondPassedOverBlockKind, 0);
    b.AddSkipBlock(writer::kPassedOverBlockKind, 3);
    b.AddRecord({Cell::Text("G"), Cell::Missing(writer::kSecondNoValueFlag), Cell::Date(1900, 1, 1)});
    b.AddSkipBlock(writer::kSecondPassedOverBlockKind, 2);
    return b;
}

DatabaseBuilder Empty() {
    DatabaseBuilder b;
    b.AddField("FIRST", writer::kTextType, 10).AddField("LAST", writer::kTextType, 10);
    return b;
}

writer::BuiltFile WriteFixture(const DatabaseBuilder& builder, const std::filesystem::path& path) {
    // Assembled once, so the positions handed back belong to the very bytes that were written.
    writer::BuiltFile built = builder.Assemble();
    tools::publish::WriteFileAtomically(path, built.bytes);
    return built;
}

std::string Hex(double value) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The high half of a byte goes first: 0x41 gives "41", and the eight bytes give 16 digits.
    for (const uint8_t b : writer::DoubleBytes(value)) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace sdb::testing
