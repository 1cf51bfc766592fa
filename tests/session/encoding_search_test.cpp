// The encoding found beside the reading (encoding_search.h): a reading made
// before the encoding is known (the search held back until it is over) hands
// out the same text, names the same columns and counts the same U+FFFD as a
// reading in the page then found, named; whatever needs the encoding waits
// for it, on any thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "encoding_search.h"
#include "sdb/host/session.h"
#include "sdb/tools/publish/published_file.h"
#include "sdb/writer.h"
#include "support/tool_process.h"
#include "text_decoder.h"

namespace {

using sdb::host::EncodingSearch;
using sdb::writer::Cell;
using sdb::writer::DatabaseBuilder;

SdbSession* Open(const std::string& path, SdbEncoding encoding) {
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    options.encoding = encoding;
    SdbSession* session = nullptr;
    char error[256] = {};
    EXPECT_EQ(SdbSessionOpen(path.c_str(), &options, &session, error, sizeof error), SDB_OK) << error;
    return session;
}

std::string Decoded(const SdbSession* session, const std::string& bytes) {
    char out[256];
    const size_t n =
        SdbSessionDecodeText(session, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, sizeof out);
    return std::string(out, std::min(n, sizeof out - 1));
}

// The held search let go however a test ends.
struct Held {
    Held() { EncodingSearch::HoldForTests(true); }
    ~Held() { EncodingSearch::HoldForTests(false); }
};

struct Case {
    const char* name;
    const char* found;  // the page the search finds
    std::string fieldName;
    std::vector<std::vector<std::string>> texts;
};

std::vector<Case> Cases() {
    // Greek names and streets in code page 1253, two of them with its
    // undefined 0xFF; Japanese in code page 932, one text ending in a lead
    // byte without its trail.
    return {
        {"cp1253 with holes",
         "cp1253",
         "\xCF\xED\xEF\xEC\xE1",
         {{"\xC3\xE9\xFE\xF1\xE3\xEF\xF2 \xD0\xE1\xF0\xE1\xE4\xFC\xF0\xEF\xF5\xEB\xEF\xF2\xFF",
           "\xEF\xE4\xFC\xF2 \xC5\xF1\xEC\xEF\xFD 12"},
          {"\xCC\xE1\xF1\xDF\xE1 \xCD\xE9\xEA\xEF\xEB\xDC\xEF\xF5",
           "\xEF\xE4\xFC\xF2 \xC5\xE3\xED\xE1\xF4\xDF\xE1\xF2 45"},
          {"\xC4\xE7\xEC\xDE\xF4\xF1\xE7\xF2 \xC3\xE5\xF9\xF1\xE3\xDF\xEF\xF5",
           "\xF0\xEB\xE1\xF4\xE5\xDF\xE1 \xD3\xF5\xED\xF4\xDC\xE3\xEC\xE1\xF4\xEF\xF2 3\xFF"},
          {"\xC5\xEB\xDD\xED\xE7 \xCA\xF9\xED\xF3\xF4\xE1\xED\xF4\xDF\xED\xEF\xF5", "plain ASCII"},
          {"\xCD\xDF\xEA\xEF\xF2 \xC1\xEB\xE5\xEE\xDF\xEF\xF5",
           "\xEF\xE4\xFC\xF2 \xC1\xF1\xE9\xF3\xF4\xEF\xF4\xDD\xEB\xEF\xF5\xF2 21"}}},
        {"cp932 with a lead byte alone",
         "cp932",
         "\x8E\x81\x96\xBC",
         {{"\x93\x63\x92\x86 \x91\xBE\x98\x59", "\x92\x86\x89\x9B\x8B\xE6\x8B\xE2\x8D\xC0 1-2-3"},
          {"\x97\xE9\x96\xD8 \x89\xD4\x8E\x71", "\x96\x6B\x8B\xE6\x92\x86\x94\x56\x93\x87 4-5-6\x93"},
          {"\x8D\xB2\x93\xA1 \x8C\x92\x88\xEA", "\x92\x86\x8B\xE6\x89\x68 2-8-10"},
          {"\x8D\x82\x8B\xB4 \x94\xFC\x8D\xE7", "\x94\x8E\x91\xBD\x8B\xE6\x8F\x5A\x8B\x67 3-1-2"},
          {"\x93\x6E\x95\xD3 \x82\xB3\x82\xAD\x82\xE7", "\x90\xC2\x97\x74\x8B\xE6\x96\x7B\x92\xAC 2-4"}}},
    };
}

TEST(EncodingSearchTest, AReadingBeforeTheEncodingIsFoundCountsAndDecodesAsTheFoundPage) {
    const sdb::testing::ScratchFolder scratch("encoding_search_test");
    const std::string path = (scratch / "found.sdb").string();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        DatabaseBuilder b;
        b.AddField(c.fieldName, sdb::writer::kTextType, 60).AddField("street", sdb::writer::kTextType, 60);
        for (const std::vector<std::string>& row : c.texts) b.AddRecord({Cell::Text(row[0]), Cell::Text(row[1])});
        sdb::tools::publish::WriteFileAtomically(path, b.Build());
        SdbEncoding page = SDB_ENCODING_RAW;
        ASSERT_TRUE(SdbEncodingFromName(c.found, &page));

        // In the page named: the names, every text, the count.
        SdbSession* named = Open(path, page);
        ASSERT_NE(named, nullptr);
        std::vector<std::string> texts;
        while (SdbSessionReadBatch(named, 2) > 0) {
            for (uint32_t i = 0; i < SdbSessionBatchSize(named); ++i) {
                const SdbRecord* r = SdbSessionBatchRecord(named, i);
                for (uint32_t v = 0; v < 2; ++v) {
                    texts.push_back(Decoded(
                        named, std::string(reinterpret_cast<const char*>(r->values[v].bytes), r->values[v].length)));
                }
            }
        }
        const uint64_t replaced = SdbSessionReplacementCount(named);
        EXPECT_GE(replaced, 1u) << "the case is made to have text that the page cannot read";
        const std::string column = SdbSessionColumnName(named, 0);
        SdbSessionClose(named);

        // Found: every record read while the search waits, each batch's
        // texts kept as bytes; a decoding on another thread waits for the
        // encoding too.
        std::vector<std::string> bytes;
        std::string decodedBeside;
        SdbSession* found = nullptr;
        {
            Held held;
            found = Open(path, SDB_ENCODING_AUTO);
            ASSERT_NE(found, nullptr);
            while (SdbSessionReadBatch(found, 1) > 0) {
                const SdbRecord* r = SdbSessionBatchRecord(found, 0);
                for (uint32_t v = 0; v < 2; ++v) {
                    bytes.emplace_back(reinterpret_cast<const char*>(r->values[v].bytes), r->values[v].length);
                }
            }
            EXPECT_EQ(SdbSessionStatus(found), SDB_STATUS_COMPLETE);
            std::thread beside([&] { decodedBeside = Decoded(found, bytes.front()); });
            EncodingSearch::HoldForTests(false);
            beside.join();
        }
        SdbEncodingChoice choice{};
        ASSERT_TRUE(SdbSessionEncodingChoice(found, &choice));
        EXPECT_EQ(choice.encoding, page) << SdbEncodingName(choice.encoding);
        EXPECT_EQ(SdbSessionReplacementCount(found), replaced);
        EXPECT_EQ(SdbSessionColumnName(found, 0), column);
        ASSERT_EQ(bytes.size(), texts.size());
        for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(Decoded(found, bytes[i]), texts[i]) << "text " << i;
        EXPECT_EQ(decodedBeside, texts.front());
        SdbSessionClose(found);
    }
}

// What keeps the text values read before the encoding is known: ASCII makes
// no U+FFFD in any page, so that only texts with a byte from 0x80 up are kept.
TEST(EncodingSearchTest, AsciiMakesNoReplacementInAnyPage) {
    std::string ascii;
    for (int b = 0; b < 0x80; ++b) ascii += static_cast<char>(b);
    for (uint32_t i = 0; i < SdbEncodingCount(); ++i) {
        const SdbEncodingInfo* info = SdbEncodingAt(i);
        sdb::host::TextDecoder decoder;
        std::string error;
        if (!decoder.Init(info->encoding, &error)) continue;  // no converter on this system
        EXPECT_EQ(decoder.Replacements(reinterpret_cast<const uint8_t*>(ascii.data()), ascii.size()), 0u) << info->name;
    }
}

// A session closed while its search still waits ends it.
TEST(EncodingSearchTest, ASessionClosedBeforeItsEncodingIsFoundEndsItsSearch) {
    const sdb::testing::ScratchFolder scratch("encoding_search_test");
    const std::string path = (scratch / "closed.sdb").string();
    DatabaseBuilder b;
    b.AddField("name", sdb::writer::kTextType, 20);
    b.AddRecord({Cell::Text("Caf\x82")});
    sdb::tools::publish::WriteFileAtomically(path, b.Build());
    Held held;
    SdbSession* session = Open(path, SDB_ENCODING_AUTO);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(SdbSessionReadBatch(session, 10), 1u);
    std::thread letGo([] { EncodingSearch::HoldForTests(false); });
    SdbSessionClose(session);  // waits for the search, which the other thread lets go
    letGo.join();
}

}  // namespace
