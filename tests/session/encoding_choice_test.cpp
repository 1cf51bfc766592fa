// The encoding a session chooses from the file's own text when none is
// given, and what it tells of the choice (SdbSessionEncodingChoice).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"

namespace {

using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

// Streets and towns of Russia in three code pages: the same letters, other bytes.
const std::vector<std::string> kCp1251 = {"\xF3\xEB\xE8\xF6\xE0\x20\xCB\xE5\xED\xE8\xED\xE0",
                                          "\xCC\xEE\xF1\xEA\xE2\xE0", "\xCD\xEE\xE2\xEE\xF1\xE8\xE1\xE8\xF0\xF1\xEA",
                                          "\xC5\xEA\xE0\xF2\xE5\xF0\xE8\xED\xE1\xF3\xF0\xE3",
                                          "\xD1\xE0\xE4\xEE\xE2\xE0\xFF"};
// The three tables hold the same texts in the same order, so the first of each is the one that
// kFirstInUtf8 spells, and the number of letters is the same in all three pages.
const std::vector<std::string> kKoi8r = {"\xD5\xCC\xC9\xC3\xC1\x20\xEC\xC5\xCE\xC9\xCE\xC1", "\xED\xCF\xD3\xCB\xD7\xC1",
                                         "\xEE\xCF\xD7\xCF\xD3\xC9\xC2\xC9\xD2\xD3\xCB",
                                         "\xE5\xCB\xC1\xD4\xC5\xD2\xC9\xCE\xC2\xD5\xD2\xC7",
                                         "\xF3\xC1\xC4\xCF\xD7\xC1\xD1"};
const std::vector<std::string> kCp866 = {"\xE3\xAB\xA8\xE6\xA0\x20\x8B\xA5\xAD\xA8\xAD\xA0", "\x8C\xAE\xE1\xAA\xA2\xA0",
                                         "\x8D\xAE\xA2\xAE\xE1\xA8\xA1\xA8\xE0\xE1\xAA",
                                         "\x85\xAA\xA0\xE2\xA5\xE0\xA8\xAD\xA1\xE3\xE0\xA3",
                                         "\x91\xA0\xA4\xAE\xA2\xA0\xEF"};
// The first of them in UTF-8: "улица Ленина".
const char kFirstInUtf8[] = "\xD1\x83\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0";

class EncodingChoiceTest : public ::testing::Test {
  protected:
    // Runs once before the first test, and its partner below once after the last, so all tests of
    // the suite share one folder. They keep out of each other's way by using different file names.
    static void SetUpTestSuite() { scratch_ = new sdb::testing::ScratchFolder("encoding_choice_test"); }
    static void TearDownTestSuite() { delete scratch_; }

    // A file of one text field NAME (the name's bytes as given), a record
    // per text, after `asciiRecords` records of ASCII text.
    static std::string Write(const std::string& file, const std::string& name, const std::vector<std::string>& texts,
                             int asciiRecords = 0) {
        DatabaseBuilder b;
        b.AddField(name, sdb::writer::kTextType, 40);
        // The ASCII records come first, so a choice made from the start of the file alone would
        // miss the texts after them.
        for (int i = 0; i < asciiRecords; ++i) b.AddRecord({Cell::Text("Street " + std::to_string(i))});
        for (const std::string& t : texts) b.AddRecord({Cell::Text(t)});
        const std::string path = (*scratch_ / file).string();
        sdb::tools::publish::WriteFileAtomically(path, b.Build());
        return path;
    }

    static SdbSession* Open(const std::string& path, SdbEncoding encoding) {
        SdbSessionOptions options;
        SdbSessionOptionsInit(&options);
        options.encoding = encoding;
        SdbSession* session = nullptr;
        char error[512];
        EXPECT_EQ(SdbSessionOpen(path.c_str(), &options, &session, error, sizeof error), SDB_OK) << error;
        return session;
    }

    // Asks the library for the value that goes with a name. The start value keeps the result
    // defined if the name is not known, and the failed check then prints that name.
    static SdbEncoding Named(const char* name) {
        SdbEncoding e = SDB_ENCODING_RAW;
        EXPECT_TRUE(SdbEncodingFromName(name, &e)) << name;
        return e;
    }

    static sdb::testing::ScratchFolder* scratch_;
};

sdb::testing::ScratchFolder* EncodingChoiceTest::scratch_ = nullptr;

TEST_F(EncodingChoiceTest, TheDefaultIsToFindTheEncoding) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    EXPECT_EQ(options.encoding, SDB_ENCODING_AUTO);
    // Set to RAW first, so that AUTO afterwards has to come from the call. The name is accepted
    // with a capital letter.
    SdbEncoding e = SDB_ENCODING_RAW;
    EXPECT_TRUE(SdbEncodingFromName("Auto", &e));
    EXPECT_EQ(e, SDB_ENCODING_AUTO);
    SdbEncodingChoice choice;
    EXPECT_EQ(SdbSessionEncodingChoice(nullptr, &choice), 0);
}

TEST_F(EncodingChoiceTest, EachPageOfOneScriptIsToldApart) {
    const struct {
        const char* file;
        const std::vector<std::string>& texts;
        const char* page;
    } cases[] = {{"cp1251.sdb", kCp1251, "cp1251"}, {"koi8r.sdb", kKoi8r, "koi8-r"}, {"cp866.sdb", kCp866, "cp866"}};
    for (const auto& c : cases) {
        SdbSession* s = Open(Write(c.file, "STREET", c.texts), SDB_ENCODING_AUTO);
        ASSERT_NE(s, nullptr);
        SdbEncodingChoice choice{};
        ASSERT_EQ(SdbSessionEncodingChoice(s, &choice), 1);
        EXPECT_EQ(choice.encoding, Named(c.page)) << c.file << ": " << SdbEncodingName(choice.encoding);
        EXPECT_EQ(SdbSessionEncoding(s), choice.encoding);
        EXPECT_EQ(choice.found, 1);
        EXPECT_EQ(choice.ascii, 0);
        // When the encoding is found by weighing the text, the second best is a different one;
        // with a given encoding both are the same.
        EXPECT_NE(choice.runnerUp, choice.encoding);
        EXPECT_EQ(choice.weak, 0) << c.file << " " << choice.confidence;
        EXPECT_GT(choice.confidence, 0.5);
        EXPECT_LE(choice.confidence, 1.0);
        // The five texts have 11, 6, 11, 12 and 7 letters, 47 in all. The blank in the first text
        // and the field's name are ASCII and do not count.
        EXPECT_EQ(choice.highBytes, 47u) << c.file;  // every letter of the five texts
        ASSERT_EQ(SdbSessionReadBatch(s, 1), 1u);
        const SdbValue& v = SdbSessionBatchRecord(s, 0)->values[0];
        char text[128];
        // The session decodes with its own encoding, so the right letters here show that the
        // choice is put to use and not just told.
        SdbSessionDecodeText(s, v.bytes, v.length, text, sizeof text);
        EXPECT_STREQ(text, kFirstInUtf8) << c.file;
        SdbSessionClose(s);
    }
}

TEST_F(EncodingChoiceTest, AGivenEncodingWinsAndSaysSo) {
    // Text of one page opened as another: left to itself the session finds cp1251 for these texts,
    // as the test above shows, so cp866 can only come from the caller.
    SdbSession* s = Open(Write("given.sdb", "STREET", kCp1251), Named("cp866"));
    ASSERT_NE(s, nullptr);
    SdbEncodingChoice choice{};
    SdbSessionEncodingChoice(s, &choice);
    EXPECT_EQ(choice.encoding, Named("cp866"));
    EXPECT_EQ(choice.runnerUp, choice.encoding);
    EXPECT_EQ(choice.found, 0);
    EXPECT_EQ(choice.weak, 0);
    EXPECT_EQ(choice.confidence, 1.0);
    // No text was weighed, so the confidence of 1 rests on the caller's word and not on the file.
    EXPECT_EQ(choice.textBytes, 0u);
    SdbSessionClose(s);
}

TEST_F(EncodingChoiceTest, AsciiTextReadsInCodePage437) {
    SdbSession* s = Open(Write("ascii.sdb", "STREET", {"Main Street", "Harbour Road"}), SDB_ENCODING_AUTO);
    ASSERT_NE(s, nullptr);
    SdbEncodingChoice choice{};
    SdbSessionEncodingChoice(s, &choice);
    EXPECT_EQ(choice.encoding, SDB_ENCODING_CP437);
    // Still a found choice and not a weak one, though ASCII text gives nothing to tell the pages
    // apart.
    EXPECT_EQ(choice.found, 1);
    EXPECT_EQ(choice.ascii, 1);
    EXPECT_EQ(choice.weak, 0);
    EXPECT_EQ(choice.highBytes, 0u);
    EXPECT_EQ(choice.textBytes, 6u + 11u + 12u);  // the name and both texts
    SdbSessionClose(s);
}

TEST_F(EncodingChoiceTest, EveryTextAndNameIsWeighedNotTheFirstOnes) {
    // The only text beyond ASCII comes after thousands of records, or is
    // the field's name.
    const struct {
        // In the first case 20000 ASCII records stand before the five texts. In the second the
        // only record is ASCII, and the five bytes of the field's name are the only hint.
        const char* file;
        std::string name;
        std::vector<std::string> texts;
        int asciiRecords;
    } cases[] = {{"late.sdb", "STREET", kCp1251, 20000},
                 {"name.sdb", "\xC3\xEE\xF0\xEE\xE4", {"Main Street"}, 0}};  // "Город"
    for (const auto& c : cases) {
        SdbSession* s = Open(Write(c.file, c.name, c.texts, c.asciiRecords), SDB_ENCODING_AUTO);
        ASSERT_NE(s, nullptr);
        SdbEncodingChoice choice{};
        SdbSessionEncodingChoice(s, &choice);
        EXPECT_EQ(choice.ascii, 0) << c.file;
        EXPECT_EQ(choice.encoding, Named("cp1251")) << c.file << ": " << SdbEncodingName(choice.encoding);
        SdbSessionClose(s);
    }
}

TEST_F(EncodingChoiceTest, OneLetterAloneIsAWeakChoiceThatStillReads) {
    // 0xE9: é in 1252, Θ in 437, Ú in 850, й in 1251: nothing tells which.
    SdbSession* s = Open(Write("weak.sdb", "STREET", {"\xE9"}), SDB_ENCODING_AUTO);
    ASSERT_NE(s, nullptr);
    SdbEncodingChoice choice{};
    SdbSessionEncodingChoice(s, &choice);
    EXPECT_EQ(choice.found, 1);
    EXPECT_EQ(choice.weak, 1) << SdbEncodingName(choice.encoding) << " " << choice.confidence;
    // The confidence is below 0.5 here and above it for the five Russian texts. A weak choice is
    // still used: the session opens, and the record is read.
    EXPECT_LT(choice.confidence, 0.5);
    EXPECT_NE(choice.runnerUp, choice.encoding);
    EXPECT_EQ(SdbSessionReadBatch(s, 10), 1u);
    SdbSessionClose(s);
}

}  // namespace
