// Database files for the Python tests that sdbmake's CSV cannot describe,
// made with the writer:
//
//   sdb_pytest_fixtures edge OUT.sdb            values at the edges of each type
//   sdb_pytest_fixtures soundedge OUT.sdb       the same with NOTE a text: no damage
//   sdb_pytest_fixtures large OUT.sdb RECORDS   many records of about 1 KiB
//   sdb_pytest_fixtures novalues OUT.sdb        fields none of which has values
//   sdb_pytest_fixtures names OUT.sdb           names that are no Python names,
//                                               alike but for case, and none

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// Every type, a field of code 7 (never a value), both missing flags, the
// values that no calendar or clock shows, and the numbers a text form must
// get exactly right.  Sound: NOTE a text whose values are all missing, so
// that reading finds no damage.
DatabaseBuilder Edge(bool sound = false) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    DatabaseBuilder b;
    b.AddField("NAME", sdb::writer::kTextType, 1024)
        .AddField("NOTE", sound ? sdb::writer::kTextType : 7, 4)
        .AddField("AMOUNT", sdb::writer::kNumberType, 8)
        .AddField("COUNT", sdb::writer::kNumber4Type, 8)
        .AddField("DAY", sdb::writer::kDateType, 8)
        .AddField("AT", sdb::writer::kTimeType, 8)
        .AddField("REMARK", sdb::writer::kLongTextType, 200)
        .AddField("Name", sdb::writer::kTextType, 4)
        .AddField("", sdb::writer::kNumberType, 8);
    b.AddRecord({Cell::Text("Caf\x82 \x9a\xa4"), Cell::Missing(), Cell::Number(nan), Cell::Number(inf),
                 Cell::Number(1e9), Cell::Number(inf), Cell::Text("a,\"b\"\nc"), Cell::Text("~"), Cell::Number(1)});
    b.AddRecord({Cell::Text(std::string(1024, 'w')), Cell::Missing(), Cell::Number(-inf), Cell::Number(-0.0),
                 Cell::Number(-1e9), Cell::Number(nan), Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Text(""),
                 Cell::Missing()});
    b.AddRecord({Cell::Text(""), Cell::Missing(), Cell::Number(5e-324), Cell::Number(1.7976931348623157e308),
                 Cell::Number(1.75), Cell::Number(0.99999999), Cell::Text(std::string(200, '\xdb')),
                 Cell::Missing(sdb::writer::kSecondNoValueFlag), Cell::Number(0.1)});
    b.AddRecord({Cell::Missing(), Cell::Missing(), Cell::Number(123456789012345680000.0), Cell::Missing(),
                 Cell::Date(1, 1, 1), Cell::Number(3.5), Cell::Text("\x01\x7f"), Cell::Text("x"), Cell::Number(-2.5)});
    b.AddRecord({Cell::Text("last"), Cell::Missing(), Cell::Missing(), Cell::Number(2), Cell::Date(9999, 12, 31),
                 Cell::Time(23, 59, 59), Cell::Missing(), Cell::Missing(), Cell::Missing()});
    return b;
}

// Records of about 1 KiB: twelve texts of 80 characters, four numbers, a date
// and a time.
DatabaseBuilder Large(int records) {
    DatabaseBuilder b;
    for (int i = 0; i < 12; ++i) {
        std::string name = "T";
        name += std::to_string(i);
        b.AddField(name, sdb::writer::kTextType, 80);
    }
    b.AddField("N1", sdb::writer::kNumberType, 8)
        .AddField("N2", sdb::writer::kNumberType, 8)
        .AddField("N3", sdb::writer::kNumber4Type, 8)
        .AddField("N4", sdb::writer::kNumberType, 8)
        .AddField("D", sdb::writer::kDateType, 8)
        .AddField("T", sdb::writer::kTimeType, 8);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int r = 0; r < records; ++r) {
        std::vector<Cell> cells;
        for (int i = 0; i < 12; ++i) {
            std::string text(80, ' ');
            for (int k = 0; k < 80; ++k) text[k] = letters[(r * 7 + i * 13 + k) % (sizeof letters - 1)];
            cells.push_back(Cell::Text(text));
        }
        cells.push_back(Cell::Number(r * 0.5));
        cells.push_back(Cell::Number(r));
        cells.push_back(r % 7 == 0 ? Cell::Missing() : Cell::Number(-r));
        cells.push_back(Cell::Number(1e6 / (r + 1)));
        cells.push_back(Cell::Date(1900 + r % 200, 1 + r % 12, 1 + r % 28));
        cells.push_back(Cell::Time(r % 24, r % 60, (r * 7) % 60));
        b.AddRecord(std::move(cells));
    }
    return b;
}

// Two fields whose codes (7 and 0) never give a value, and three records.
DatabaseBuilder NoValues() {
    DatabaseBuilder b;
    b.AddField("SEVEN", 7, 4).AddField("ZERO", 0, 6);
    for (int r = 0; r < 3; ++r) b.AddRecord({Cell::Missing(), Cell::Missing()});
    return b;
}

// Names Python cannot take as they are, two that differ only in case and an
// empty one (which sdbmake refuses), and one record.
DatabaseBuilder Names() {
    DatabaseBuilder b;
    b.AddField("unit price", sdb::writer::kNumberType, 8)
        .AddField("class", sdb::writer::kTextType, 3)
        .AddField("1st", sdb::writer::kDateType, 10)
        .AddField("NAME", sdb::writer::kTextType, 2)
        .AddField("Name", sdb::writer::kTextType, 2)
        .AddField("", sdb::writer::kTimeType, 8);
    b.AddRecord({Cell::Number(2.5), Cell::Text("a"), Cell::Date(2000, 1, 2), Cell::Text("x"), Cell::Text("y"),
                 Cell::Time(12, 0, 0)});
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string what = argc > 1 ? argv[1] : "";
        if (what == "edge" && argc == 3) {
            sdb::tools::publish::WriteFileAtomically(argv[2], Edge().Build());
            return 0;
        }
        if (what == "soundedge" && argc == 3) {
            sdb::tools::publish::WriteFileAtomically(argv[2], Edge(true).Build());
            return 0;
        }
        if (what == "names" && argc == 3) {
            sdb::tools::publish::WriteFileAtomically(argv[2], Names().Build());
            return 0;
        }
        if (what == "novalues" && argc == 3) {
            sdb::tools::publish::WriteFileAtomically(argv[2], NoValues().Build());
            return 0;
        }
        if (what == "large" && argc == 4) {
            const int records = std::atoi(argv[3]);
            if (records < 1 || records > 65535) throw std::invalid_argument("RECORDS: 1 to 65535");
            sdb::tools::publish::WriteFileAtomically(argv[2], Large(records).Build());
            return 0;
        }
        std::fputs(
            "usage: sdb_pytest_fixtures edge OUT.sdb | soundedge OUT.sdb | large OUT.sdb RECORDS | novalues OUT.sdb | "
            "names OUT.sdb\n",
            stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sdb_pytest_fixtures: %s\n", e.what());
        return 2;
    }
}
