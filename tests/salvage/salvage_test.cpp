// A salvage read (SdbSessionSalvage): the records that stand where a block
// chain breaks come back, each exactly as the filter reads it, and every
// range of bytes that gave none is told.  The corpus test measures how many
// of the records outside the damaged bytes come back, with and without
// salvage, and that none comes back that the original did not hold.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::testing::RecordValues;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// Writes the bytes to a file in a scratch folder shared by the whole process and opens a session
// on it, which the caller must close. A later call with the same name replaces the file, so the
// tests here close one session before opening the next. A failed open is recorded as a test
// failure without stopping the test.
SdbSession* OpenBytes(const std::vector<uint8_t>& bytes, const std::string& name = "file.sdb") {
    static const sdb::testing::ScratchFolder scratch("salvage_test");
    const std::string path = (scratch / name).string();
    sdb::tools::publish::WriteFileAtomically(path, bytes);
    SdbSession* session = nullptr;
    char error[256] = {};
    EXPECT_EQ(SdbSessionOpen(path.c_str(), nullptr, &session, error, sizeof error), SDB_OK) << error;
    return session;
}

// Reads the session to its end in batches of up to 64 and copies each record under its position. A
// position given twice would keep only its later record, which Salvage() notices because it
// compares the map's size with the session's own count.
std::map<uint32_t, RecordValues> ReadAll(SdbSession* session) {
    std::map<uint32_t, RecordValues> records;
    while (const uint32_t n = SdbSessionReadBatch(session, 64)) {
        for (uint32_t i = 0; i < n; ++i) {
            const SdbRecord& r = *SdbSessionBatchRecord(session, i);
            RecordValues values;
            for (uint32_t v = 0; v < r.valueCount; ++v) {
                const SdbValue& value = r.values[v];
                // A missing value has null bytes, so its length is taken as 0 and the range copied
                // is empty.
                values.emplace_back(value.bytes, value.bytes + (value.bytes != nullptr ? value.length : 0));
                // The leading 1 keeps an empty text apart from a missing value: a missing value
                // becomes {}, an empty text {1}, and "ab" {1, 'a', 'b'}. Both sides of every
                // comparison come through ReadAll(), so the mark never counts as a difference.
                if (value.bytes != nullptr) values.back().insert(values.back().begin(), 1);  // present
            }
            records[r.position] = values;
        }
    }
    return records;
}

// The reader handed to SalvageCorpus(), and the source of the expected records in the tests. It
// uses a file name of its own, apart from the default one that damaged files are written under,
// and expects the read to end complete, so a faulty "good" file shows up here and not as a salvage
// failure.
std::map<uint32_t, RecordValues> ReadGood(const std::vector<uint8_t>& bytes) {
    SdbSession* session = OpenBytes(bytes, "good.sdb");
    std::map<uint32_t, RecordValues> records = ReadAll(session);
    EXPECT_EQ(SdbSessionStatus(session), SDB_STATUS_COMPLETE);
    SdbSessionClose(session);
    return records;
}

// All that one salvage run gave, copied out so that the tests can compare it after the session is
// closed. The entry at an index in `reasons` belongs to the note at that index, and
// `damageMessages` follows `damage` in the same way.
struct Salvaged {
    SdbResult result;
    std::string error;
    std::map<uint32_t, RecordValues> records;
    std::vector<SdbSalvageNote> notes;
    std::vector<std::string> reasons;
    std::vector<SdbDamage> damage;  // the session's damage list after the read
    std::vector<std::string> damageMessages;
};

// Runs one whole salvage read and checks what must hold for any input: a repeated call succeeds,
// the announced number of records is the number read, and the read ends complete. If salvage
// refuses the file, the records are still read, so that a test can compare them with a plain read.
Salvaged Salvage(const std::vector<uint8_t>& bytes) {
    Salvaged s;
    SdbSession* session = OpenBytes(bytes);
    char error[512] = {};
    // Salvage has to come before ReadAll(), since a session that has already read a record refuses
    // it.
    s.result = SdbSessionSalvage(session, error, sizeof error);
    s.error = error;
    if (s.result == SDB_OK) {
        EXPECT_EQ(SdbSessionSalvage(session, nullptr, 0), SDB_OK);  // once more: nothing done
    }
    // Taken before the read, so that the number salvage announces is checked against what the read
    // then gives.
    const uint32_t found = SdbSessionSalvagedRecords(session);
    s.records = ReadAll(session);
    if (s.result == SDB_OK) {
        EXPECT_EQ(s.records.size(), found);
        EXPECT_EQ(SdbSessionRecordsRead(session), found);
        EXPECT_EQ(SdbSessionStatus(session), SDB_STATUS_COMPLETE);
    }
    for (uint32_t i = 0; i < SdbSessionSalvageNoteCount(session); ++i) {
        s.notes.push_back(*SdbSessionSalvageNoteAt(session, i));
        // The text is copied into a string here, while the session is still open.
        s.reasons.push_back(s.notes.back().reason);
    }
    // An index one past the last note gives null, also when there are no notes and that index is
    // 0.
    EXPECT_EQ(SdbSessionSalvageNoteAt(session, SdbSessionSalvageNoteCount(session)), nullptr);
    for (uint32_t i = 0; i < SdbSessionDamageCount(session); ++i) {
        SdbDamage entry{};
        SdbSessionDamageAt(session, i, &entry);
        s.damage.push_back(entry);
        s.damageMessages.push_back(entry.message);
    }
    SdbSessionClose(session);
    return s;
}

// The smallest file with two records. "ABCD" takes 6 bytes in the packed layout: one flag byte,
// four letters and the byte that ends the text. With one text field the first block header stands
// at 2132 and its record at 2136.
DatabaseBuilder TwoTexts() {
    DatabaseBuilder b;
    b.AddField("name", sdb::writer::kTextType, 5).AddRecord({Cell::Text("ABCD")}).AddRecord({Cell::Text("XY")});
    return b;
}

// Salvage must change nothing on a sound file, in either layout: it gives the same records at the
// same positions as the chain read, and no notes.
TEST(Salvage, ASoundFileComesBackAsTheChainReadsIt) {
    for (const uint8_t layout : {uint8_t{0}, uint8_t{1}}) {
        DatabaseBuilder b;
        b.AddField("t", sdb::writer::kTextType, 6).AddField("n", sdb::writer::kNumberType, 8).SetLayoutByte(layout);
        for (int i = 0; i < 40; ++i) {
            // The texts run from 0 to 6 letters, so both ends of the width of 6 occur: record 7
            // has an empty text and record 6 a full one. Every fifth text is missing, which must
            // stay distinct from an empty one.
            b.AddRecord({i % 5 == 0 ? Cell::Missing() : Cell::Text(std::string(i % 7, 'a')), Cell::Number(i)});
            // Blocks that are no records stand after records 0, 9, 18, 27 and 36, with lengths 0,
            // 1, 2, 3 and 0. Salvage has to step over them without a note, the empty ones too.
            if (i % 9 == 0) b.AddSkipBlock(sdb::writer::kPassedOverBlockKind, i % 4, 0x80);
        }
        const std::vector<uint8_t> bytes = b.Build();
        const Salvaged s = Salvage(bytes);
        ASSERT_EQ(s.result, SDB_OK) << s.error;
        EXPECT_EQ(s.records, ReadGood(bytes)) << "layout " << int{layout};
        // GoogleTest evaluates the streamed text only when the expectation fails, so reasons[0] is
        // not touched while the list is empty.
        EXPECT_TRUE(s.notes.empty()) << s.reasons[0];
    }
}

// Small files that show one fault each: which records come back and what
// the notes say.
TEST(Salvage, WhatComesBackAndWhatIsTold) {
    const sdb::writer::BuiltFile two = TwoTexts().Assemble();
    std::vector<uint8_t> lengthZero = two.bytes;
    // A block header is 4 bytes right before the record's position, and its last two hold the
    // length, low byte first. Clearing the low byte turns 6 into 0 because the high byte is 0
    // already.
    lengthZero[two.recordPositions[0] - 2] = 0;  // the first block's length 6 becomes 0
    DatabaseBuilder many;
    many.AddField("n", sdb::writer::kNumberType, 8).AddField("t", sdb::writer::kTextType, 4);
    for (int i = 0; i < 6; ++i) many.AddRecord({Cell::Number(i), Cell::Text("r" + std::to_string(i))});
    const sdb::writer::BuiltFile six = many.Assemble();
    const std::vector<uint32_t>& at = six.recordPositions;
    std::vector<uint8_t> zeroed = six.bytes;
    // Each of these blocks is 17 bytes: a header of 4, two flag bytes, 8 for the number and 3 for
    // a text such as "r2". The run clears block 3 and the first 6 bytes of block 4, its header and
    // flags. Block 4's values stay whole but nothing tells how to read them, so the expected lost
    // range is both blocks, 34 bytes.
    std::fill(zeroed.begin() + at[2] - 4, zeroed.begin() + at[3] + 2, 0);  // block 3 and the start of block 4
    DatabaseBuilder numberLast;
    numberLast.AddField("t", sdb::writer::kTextType, 4).AddField("n", sdb::writer::kNumberType, 8);
    for (int i = 0; i < 6; ++i) numberLast.AddRecord({Cell::Text("r" + std::to_string(i)), Cell::Number(i + 0.5)});
    const sdb::writer::BuiltFile last = numberLast.Assemble();
    std::vector<uint8_t> zeroedNumber = last.bytes;  // from the middle of record 3's number into record 4's values
    // Eleven bytes are cleared: the last 4 of record 3's number, the 4 of the next header, two
    // flag bytes and the first letter of record 4's text. Record 3 still has its header, flags and
    // text, but its number can no longer be told from a real one, so it is expected among the lost
    // bytes and not among the records.
    std::fill(zeroedNumber.begin() + last.recordPositions[3] - 8, zeroedNumber.begin() + last.recordPositions[3] + 3,
              0);
    DatabaseBuilder fixedSix = many;
    // The same fields and records in the other layout, where a text takes its full width: a record
    // is 2 + 8 + 4 = 14 bytes instead of 13, so the positions differ from those in `at`.
    fixedSix.SetLayoutByte(1);
    const sdb::writer::BuiltFile fixed = fixedSix.Assemble();
    std::vector<uint8_t> zeroedEnd = fixed.bytes;  // from the last record's second flag byte to the end
    // The last block keeps its header and first flag byte, so it still looks like the start of a
    // record. The whole block must be told as lost, from its header on.
    std::fill(zeroedEnd.begin() + fixed.recordPositions[5] + 1, zeroedEnd.end(), 0);
    std::vector<uint8_t> countLowered = six.bytes;
    // The low byte of the record count in the header: 6 becomes 2 while all six blocks stand
    // untouched.
    countLowered[0x810] = 2;
    // One damaged file and all that salvage must say of it. `kinds`, `reasons`, `offsets` and
    // `lengths` run in parallel with one entry for each expected note, so a new case has to fill
    // all four to the same size.
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> positions;  // of the records that come back
        std::vector<SdbSalvageKind> kinds;
        std::vector<std::string> reasons;  // a part of each note's reason
        std::vector<int64_t> offsets, lengths;
    };
    const int64_t end = static_cast<int64_t>(six.bytes.size());
    const Case cases[] = {
        {"a first block length of 0",
         lengthZero,
         two.recordPositions,
         {SDB_SALVAGE_MENDED},
         {"the block length says 0 bytes, but its record takes 6 bytes"},
         {two.recordPositions[0] - 4},
         {4}},
        {"cut inside the last record",
         sdb::writer::Cut(six.bytes, at[5] + 3),
         {at[0], at[1], at[2], at[3], at[4]},
         {SDB_SALVAGE_LOST},
         {"the file ends inside a record"},
         {at[5] - 4},
         {7}},
        {"cut inside a block header",
         sdb::writer::Cut(six.bytes, at[5] - 2),
         {at[0], at[1], at[2], at[3], at[4]},
         {SDB_SALVAGE_LOST},
         {"the file ends 2 bytes into a block header"},
         {at[5] - 4},
         {2}},
        {"a zeroed block and a half",
         zeroed,
         {at[0], at[1], at[4], at[5]},
         {SDB_SALVAGE_LOST},
         {"a run of "},
         {at[2] - 4},
         {at[4] - at[2]}},
        {"zero bytes that may have replaced a number",
         zeroedNumber,
         {last.recordPositions[0], last.recordPositions[1], last.recordPositions[4], last.recordPositions[5]},
         {SDB_SALVAGE_LOST},
         {"ends in zero bytes running on into a run of zero bytes"},
         {last.recordPositions[2] - 4},
         {last.recordPositions[4] - last.recordPositions[2]}},
        {"the end of the file zeroed from inside the last record",
         zeroedEnd,
         {fixed.recordPositions[0], fixed.recordPositions[1], fixed.recordPositions[2], fixed.recordPositions[3],
          fixed.recordPositions[4]},
         {SDB_SALVAGE_LOST},
         {"zero bytes up to the end of the file"},
         {fixed.recordPositions[5] - 4},
         {static_cast<int64_t>(fixed.bytes.size()) - fixed.recordPositions[5] + 4}},
        {"records after the count the header announces",
         countLowered,
         at,
         {SDB_SALVAGE_MENDED},
         {"the header announces 2 records, 6 stand"},
         {0x810},
         {2}},
        {"bytes after the last record",
         [&] {
             std::vector<uint8_t> b = six.bytes;
             // Four of the five bytes can be taken as a block header, which leaves one byte for a
             // record. That is why the expected reason speaks of a file ending inside a record and
             // not inside a header.
             b.insert(b.end(), {1, 2, 3, 4, 5});
             return b;
         }(),
         at,
         {SDB_SALVAGE_LOST},
         {"the file ends inside a record"},
         {end},
         {5}},
    };
    for (const Case& c : cases) {
        const Salvaged s = Salvage(c.bytes);
        ASSERT_EQ(s.result, SDB_OK) << c.name << ": " << s.error;
        std::vector<uint32_t> positions;
        for (const auto& [position, values] : s.records) positions.push_back(position);
        EXPECT_EQ(positions, c.positions) << c.name;
        // This has to stop the test on a mismatch, because the loops below index the expected
        // lists by the number of notes found.
        ASSERT_EQ(s.notes.size(), c.kinds.size()) << c.name << (s.reasons.empty() ? "" : ": " + s.reasons[0]);
        for (size_t i = 0; i < s.notes.size(); ++i) {
            EXPECT_EQ(s.notes[i].kind, c.kinds[i]) << c.name;
            EXPECT_NE(s.reasons[i].find(c.reasons[i]), std::string::npos) << c.name << ": " << s.reasons[i];
            EXPECT_EQ(s.notes[i].offset, c.offsets[i]) << c.name;
            EXPECT_EQ(s.notes[i].length, c.lengths[i]) << c.name;
        }
        // Each note is an entry of the damage list too: a lost range with its
        // length told, damage passed by as the kind it is.
        ASSERT_EQ(s.damage.size(), s.notes.size()) << c.name;
        for (size_t i = 0; i < s.notes.size(); ++i) {
            EXPECT_EQ(s.damage[i].offset, s.notes[i].offset) << c.name;
            if (s.notes[i].kind == SDB_SALVAGE_LOST) {
                EXPECT_EQ(s.damage[i].kind, SDB_DAMAGE_LOST_RANGE) << c.name;
                EXPECT_EQ(s.damageMessages[i], std::to_string(s.notes[i].length) + " bytes: " + s.reasons[i]);
            } else {
                EXPECT_NE(s.damage[i].kind, SDB_DAMAGE_LOST_RANGE) << c.name;
                EXPECT_EQ(s.damageMessages[i], s.reasons[i]) << c.name;
            }
        }
    }
}

// Without a usable field table no record can be read out of its bytes, so salvage must refuse with
// a format error and a reason, leave no notes, and leave the session reading just what a plain one
// reads.
TEST(Salvage, ADamagedFieldTableIsToldAndNotGuessed) {
    DatabaseBuilder typed = TwoTexts();
    // The first field's entry begins at 0x838, right after the header, and its type code is at
    // byte 4 of the entry.
    typed.SetHeaderByte(0x838 + 4, 9);
    DatabaseBuilder none;
    none.AddRawBlock(0, 0, {}).AddRawBlock(0, 0, {}).SetRecordCount(2);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {typed.Build(), "the field table is damaged: field 1 'name': the type code 9 is not one of 1 to 6"},
        {none.Build(), "the file has no field"},
    };
    for (const auto& [bytes, why] : cases) {
        const Salvaged s = Salvage(bytes);
        EXPECT_EQ(s.result, SDB_ERROR_FORMAT) << why;
        EXPECT_NE(s.error.find("cannot salvage: " + why), std::string::npos) << s.error;
        EXPECT_TRUE(s.notes.empty());
        SdbSession* plain = OpenBytes(bytes);
        EXPECT_EQ(s.records, ReadAll(plain)) << "the session reads on as before";
        SdbSessionClose(plain);
    }
}

// Salvage is refused once a record has been read. When it is accepted, the records it found can be
// looked up by position, read singly and read into columns.
TEST(Salvage, BeginsOnlyBeforeTheFirstReadAndKnowsItsPositions) {
    const sdb::writer::BuiltFile two = TwoTexts().Assemble();
    std::vector<uint8_t> bytes = two.bytes;
    bytes[0x810] = 1;  // the second record lies after the count
    SdbSession* session = OpenBytes(bytes);
    EXPECT_EQ(SdbSessionReadBatch(session, 1), 1u);
    char error[128] = {};
    EXPECT_EQ(SdbSessionSalvage(session, error, sizeof error), SDB_ERROR_ARGUMENT);
    EXPECT_STREQ(error, "a salvage read begins before the first read");
    SdbSessionClose(session);

    session = OpenBytes(bytes);
    ASSERT_EQ(SdbSessionSalvage(session, error, sizeof error), SDB_OK) << error;
    // The header announces one record, yet the second must be known by its position, because
    // salvage goes by the blocks that stand.
    EXPECT_EQ(SdbSessionFindRecord(session, two.recordPositions[1], nullptr, nullptr), 1);
    const SdbRecord* second = SdbSessionReadAt(session, two.recordPositions[1]);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(second->values[0].bytes), second->values[0].length), "XY");
    // Into columns, as Python reads.
    int32_t codes[4] = {};
    SdbColumnTarget target{};
    target.column = 0;
    target.kind = SDB_COLUMN_TEXTS;
    target.values = codes;
    uint32_t read = 0;
    // The column read still gives both records, so the ReadAt() before it has not moved the place
    // where reading goes on.
    ASSERT_EQ(SdbSessionReadColumns(session, 4, &target, 1, &read), SDB_OK);
    ASSERT_EQ(read, 2u);
    // The column's texts lie one after another, each ended by a zero byte. The length of 8 is
    // given because the string would otherwise stop at the first zero: 4 + 1 + 2 + 1.
    EXPECT_EQ(std::string(target.texts, target.textsSize), std::string("ABCD\0XY\0", 8));
    EXPECT_EQ(SdbSessionStatus(session), SDB_STATUS_COMPLETE);
    SdbSessionClose(session);
}

// The measurement: of the records whose blocks lie outside the damaged
// bytes, how many come back, with and without salvage; and how many records
// come back that the original did not hold at their position.
TEST(Salvage, TheCorpusComesBack) {
    // `outside` is the base of both percentages. `fromDamage` counts correct records whose own
    // block was touched, a gain that is kept out of the percentages. `invented` counts records
    // with no match in the original and must stay 0.
    struct Figures {
        uint64_t outside = 0, plain = 0, salvaged = 0, fromDamage = 0, invented = 0, files = 0;
    };
    std::map<std::string, Figures> byDamage;
    Figures all;
    for (const sdb::testing::DamagedFile& d : sdb::testing::SalvageCorpus(&ReadGood)) {
        SdbSession* session = OpenBytes(d.bytes);
        const std::map<uint32_t, RecordValues> plain = ReadAll(session);
        SdbSessionClose(session);
        const Salvaged s = Salvage(d.bytes);
        ASSERT_EQ(s.result, SDB_OK) << d.name << ": " << s.error;
        Figures f;
        f.files = 1;
        for (const auto& [position, original] : d.original) {
            if (!original.outsideDamage) continue;
            ++f.outside;
            const auto p = plain.find(position);
            // A record counts as back only if its position and every value match; one found with
            // other values is no success.
            if (p != plain.end() && p->second == original.values) ++f.plain;
            const auto r = s.records.find(position);
            if (r != s.records.end() && r->second == original.values) ++f.salvaged;
        }
        for (const auto& [position, values] : s.records) {
            const auto o = d.original.find(position);
            if (o == d.original.end() || o->second.values != values) {
                ++f.invented;
                ADD_FAILURE() << d.name << ": a record at " << position << " that the original does not hold";
            } else if (!o->second.outsideDamage) {
                ++f.fromDamage;
            }
        }
        // Each damaged file must yield at least one note, except where only the record count was
        // changed.
        EXPECT_FALSE(s.notes.empty() && d.damage != "changed record count") << d.name << ": no note";
        for (Figures* t : {&byDamage[d.damage], &all}) {
            t->outside += f.outside, t->plain += f.plain, t->salvaged += f.salvaged;
            t->fromDamage += f.fromDamage, t->invented += f.invented, t->files += f.files;
        }
    }
    // A kind of damage that left no record outside it counts as 100 percent, which also avoids a
    // division by zero.
    auto percent = [](uint64_t n, uint64_t of) { return of == 0 ? 100.0 : 100.0 * static_cast<double>(n) / of; };
    std::printf(
        "| damage | files | records outside the damage | back without salvage | back with salvage | "
        "back from damaged blocks | not in the original |\n|---|---|---|---|---|---|---|\n");
    // The total joins the map only after the loop, so it is printed as one more row, in the map's
    // order by name.
    byDamage["all"] = all;
    for (const auto& [damage, f] : byDamage) {
        std::printf("| %s | %llu | %llu | %llu (%.1f%%) | %llu (%.2f%%) | %llu | %llu |\n", damage.c_str(),
                    static_cast<unsigned long long>(f.files), static_cast<unsigned long long>(f.outside),
                    static_cast<unsigned long long>(f.plain), percent(f.plain, f.outside),
                    static_cast<unsigned long long>(f.salvaged), percent(f.salvaged, f.outside),
                    static_cast<unsigned long long>(f.fromDamage), static_cast<unsigned long long>(f.invented));
    }
    EXPECT_GE(percent(all.salvaged, all.outside), 99.0);
    EXPECT_EQ(all.invented, 0u);
    // Keeps the 99 percent above meaningful: an empty corpus would pass it, as percent() gives 100
    // for nothing out of nothing.
    EXPECT_GT(all.outside, 10000u);
}

// Damage at random places (runs of zero bytes of 1 to 400 bytes, cuts,
// block lengths, splices): a salvaged record that differs from the
// original's at its position is one whose own bytes were changed in place,
// which the chain read gives alike; nothing else comes back that the
// original did not hold.
TEST(Salvage, DamageAtRandomPlacesInventsNothing) {
    // A fixed seed, and mt19937 gives the same numbers on every platform, so a trial number in a
    // failure message names the same damage on each run. A draw added or removed changes all the
    // trials after it.
    std::mt19937 random(20);
    uint64_t outside = 0, back = 0, inPlace = 0;
    for (const bool fixed : {false, true}) {
        const std::vector<uint8_t> good = sdb::testing::GoodFile(fixed, 3);
        const std::map<uint32_t, RecordValues> original = ReadGood(good);
        std::vector<uint32_t> at;
        for (const auto& [position, values] : original) at.push_back(position);
        for (int trial = 0; trial < 150; ++trial) {
            std::vector<uint8_t> bytes = good;
            std::map<uint32_t, RecordValues> expected = original;
            // From the first block's header to the last byte of the file, so the file's own header
            // and field table are never hit.
            const size_t from = at[0] - 4 + random() % (good.size() - at[0] + 4);
            // Stays at the maximum for cuts and splices, where all of the original from `from` on
            // counts as damaged.
            size_t to = SIZE_MAX;
            switch (trial % 4) {
                case 0:
                    to = std::min(good.size(), from + 1 + random() % 400);
                    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                              bytes.begin() + static_cast<std::ptrdiff_t>(to), 0);
                    break;
                case 1:
                    bytes.resize(from);
                    break;
                case 2: {
                    const uint32_t p = at[random() % at.size()];
                    bytes[p - 2] = static_cast<uint8_t>(random());
                    bytes[p - 1] = static_cast<uint8_t>(random());
                    break;
                }
                default:
                    bytes.resize(from);
                    bytes.insert(bytes.end(), good.begin(), good.end());
                    // The spliced copy brings its own header and field table, so its record from
                    // position p now stands at p + from. With a cut at 5000, the record from 2200
                    // is expected at 7200.
                    for (const auto& [p, values] : original) expected[static_cast<uint32_t>(p + from)] = values;
                    break;
            }
            SdbSession* session = OpenBytes(bytes);
            const std::map<uint32_t, RecordValues> plain = ReadAll(session);
            SdbSessionClose(session);
            const Salvaged s = Salvage(bytes);
            for (const auto& [position, values] : s.records) {
                const auto e = expected.find(position);
                if (e != expected.end() && e->second == values) continue;
                const auto p = plain.find(position);
                // The one excuse for a record that differs: the plain chain read gives the very
                // same values there, so the change is in the record's own bytes and salvage did
                // not make it up.
                EXPECT_TRUE(p != plain.end() && p->second == values)
                    << (fixed ? "fixed" : "packed") << ", trial " << trial << ": a record at " << position
                    << " that neither the original nor the chain read holds";
                ++inPlace;
            }
            // Changed block lengths are left out, since that damage lies at a record drawn
            // separately and not in the range from `from` to `to`.
            for (size_t i = 0; i < at.size() && trial % 4 != 2; ++i) {
                // A record's range runs from its own header to the header of the next record, so a
                // passed-over block in between counts with the record before it. With a cut at
                // at[10], record 9 ends at at[10] - 4 and is counted, while record 10 is not.
                const size_t end = i + 1 < at.size() ? at[i + 1] - 4 : good.size();
                if (end > from && at[i] - 4 < to) continue;  // the damage reaches its block
                ++outside;
                const auto r = s.records.find(at[i]);
                back += r != s.records.end() && r->second == original.at(at[i]) ? 1 : 0;
            }
        }
    }
    std::printf("random damage: %llu of %llu records outside it back (%.2f%%), %llu changed in place\n",
                static_cast<unsigned long long>(back), static_cast<unsigned long long>(outside),
                100.0 * static_cast<double>(back) / static_cast<double>(outside),
                static_cast<unsigned long long>(inPlace));
    EXPECT_GE(static_cast<double>(back), 0.99 * static_cast<double>(outside));
}

}  // namespace
