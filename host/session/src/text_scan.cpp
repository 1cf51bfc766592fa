#include "text_scan.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "forward_reader.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdb::host {

namespace {

namespace f = sdb::format;

// The filter's positions are 32-bit and its read loop takes a record
// position as signed: the scan reads no byte from here on.
constexpr int64_t kMostPosition = INT32_MAX;

// What a text value's bytes hold, found in one pass.
struct FoundText {
    size_t length;  // the characters before the zero byte, or `bound` of them
    bool endedByZero;
    bool tilde;  // a tilde among the characters
    bool high;   // a byte from 0x80 up among them
};

#if defined(__SSE2__)
// The bytes of `kChunks` * 16 bytes at `at` that are zero, tildes and from
// 0x80 up, a bit each, the first byte the lowest bit.
template <int kChunks>
[[gnu::always_inline]] inline void Classify(const uint8_t* at, uint64_t* zeros, uint64_t* tildes, uint64_t* high) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i tilde = _mm_set1_epi8(static_cast<char>(f::kTextTilde));
    *zeros = *tildes = *high = 0;
    for (int c = 0; c < kChunks; ++c) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * c));
        const int shift = 16 * c;
        *zeros |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))) << shift;
        *tildes |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tilde))))
                   << shift;
        *high |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(bytes))) << shift;
    }
}
#endif

// The text at `text`, up to a zero byte or `bound` characters.  With SSE2
// (which every x86-64 processor has) `kChunks` * 16 bytes at a time, a group
// as large as the field's limit needs, so that a text shorter than its group
// costs one test of where it ends: the bytes up to the end of the group
// `bound` ends in are read, and must be readable.
template <int kChunks>
[[gnu::always_inline]] inline FoundText FindText(const uint8_t* text, size_t bound) {
    FoundText found{bound, false, false, false};
#if defined(__SSE2__)
    constexpr size_t kGroup = 16 * kChunks;
    for (size_t i = 0;; i += kGroup) {
        uint64_t ends = 0;
        uint64_t tildes = 0;
        uint64_t high = 0;
        Classify<kChunks>(text + i, &ends, &tildes, &high);
        const size_t rest = bound - i;
        if (rest < kGroup) ends |= uint64_t{1} << rest;  // the bound ends the text as a zero byte would
        const uint64_t characters = ends != 0 ? (ends & (0 - ends)) - 1 : ~uint64_t{0};  // those before the end
        found.tilde |= (tildes & characters) != 0;
        found.high |= (high & characters) != 0;
        if (ends != 0) {
            const auto end = static_cast<size_t>(__builtin_ctzll(ends));
            found.length = i + end;
            found.endedByZero = end < rest;
            return found;
        }
        if (rest == kGroup) return found;
    }
#else
    for (size_t i = 0; i < bound; ++i) {
        if (text[i] == 0) {
            found.length = i;
            found.endedByZero = true;
            return found;
        }
        found.tilde |= text[i] == f::kTextTilde;
        found.high |= text[i] >= 0x80;
    }
    return found;
#endif
}

// FindText in the group a field's limit needs: 16, 32, 48 or 64 bytes.
inline FoundText FindTextOfField(const uint8_t* text, size_t bound, uint32_t limit) {
    if (limit <= 16) return FindText<1>(text, bound);
    if (limit <= 32) return FindText<2>(text, bound);
    if (limit <= 48) return FindText<3>(text, bound);
    return FindText<4>(text, bound);
}

// A text as the filter reports it, each tilde a space.
[[gnu::always_inline]] inline void AddText(const uint8_t* text, const FoundText& found, TextStatistics* texts) {
    if (!found.high) {
        texts->AddAscii(found.length);
    } else if (!found.tilde) {
        texts->Add(text, found.length);
    } else {
        uint8_t reported[f::kTextLimit];
        for (size_t i = 0; i < found.length; ++i) {
            reported[i] = text[i] == f::kTextTilde ? f::kTextTildeReportedAs : text[i];
        }
        texts->Add(reported, found.length);
    }
}

// A value whose bytes depend on the record: a text, or an 8-byte value
// whose missing value takes other than 8 bytes (packed layout).  The fields
// before it whose bytes never do are taken as one run.
struct ScanStep {
    uint32_t before;   // the bytes of the run before it
    uint32_t reach;    // the bytes of the run that must lie in the block
    uint32_t flag;     // its flag byte in the record
    bool text;         // a text, else eight bytes
    uint32_t limit;    // a text's most characters (0: the empty text)
    uint32_t missing;  // the bytes a missing value takes: a text one, whatever its width
    uint32_t area;     // the fixed layout: the bytes from its area to the next one
};

// How the scan reads a record: its steps, and the run after the last one.
struct RecordPlan {
    uint32_t first = 0;  // the flag bytes
    std::vector<ScanStep> steps;
    uint32_t after = 0;
    uint32_t afterReach = 0;
};

// In the fixed layout every field but a text takes its area whatever it
// holds (an 8-byte value reads 8 bytes, a missing one its width); in the
// packed layout an 8-byte value takes 8 bytes whether it is there or its
// width is 8, and a field of no values takes none.
RecordPlan PlanRecord(const std::vector<SdbDefinition>& definitions, bool fixed) {
    RecordPlan plan;
    plan.first = static_cast<uint32_t>(definitions.size());
    uint32_t run = 0;
    uint32_t reach = 0;
    for (size_t k = 0; k < definitions.size(); ++k) {
        const SdbDefinition& d = definitions[k];
        const f::ValueClass valueClass = f::ValueClassOf(d.type);
        const uint32_t area = f::AreaBytes(d.width);
        const bool text = valueClass == f::ValueClass::kText;
        const bool eightBytes = valueClass == f::ValueClass::kEightByte;
        if (!text && (fixed || !eightBytes || area == f::kEightByteValueSize)) {
            const uint32_t takes = fixed ? area : eightBytes ? f::kEightByteValueSize : 0;
            const uint32_t reads = eightBytes ? std::max(area, f::kEightByteValueSize) : takes;
            reach = std::max(reach, run + reads);
            run += takes;
            continue;
        }
        plan.steps.push_back({run, std::max(reach, run), static_cast<uint32_t>(k), text,
                              text ? f::TextCharacterLimit(d.width) : 0, text ? 1 : area, area});
        run = 0;
        reach = 0;
    }
    plan.after = run;
    plan.afterReach = std::max(reach, run);
    return plan;
}

// The record in `body` (its block's `length` bytes, readable 64 bytes past):
// its text values handed to `texts`.  False when a flag byte or a value runs
// past the block.
template <bool kFixed>
[[gnu::always_inline]] inline bool ScanRecord(const RecordPlan& plan, const uint8_t* body, size_t length,
                                              TextStatistics* texts) {
    if (plan.first > length) return false;
    size_t next = plan.first;  // where the next value begins (in the fixed layout its area)
    for (const ScanStep& step : plan.steps) {
        if (step.reach > length - next) return false;
        next += step.before;
        const bool noValue = f::IsNoValueFlag(body[step.flag]);
        size_t taken = step.missing;
        if (noValue) {
        } else if (step.text) {
            taken = 0;  // a width of 0 or less: the empty text, which takes no byte
            if (step.limit > 0) {
                const size_t readable = length - next;
                const FoundText found =
                    FindTextOfField(body + next, step.limit < readable ? step.limit : readable, step.limit);
                if (!found.endedByZero && readable < step.limit) return false;
                AddText(body + next, found, texts);
                // The zero byte is taken; in the packed layout, so is the
                // byte after a text that stopped at its limit.
                taken = found.length + (found.endedByZero || !kFixed ? 1 : 0);
            }
        } else {
            taken = f::kEightByteValueSize;
        }
        if (taken > length - next) return false;
        // In the fixed layout each field takes its area, whatever it held.
        const size_t moves = kFixed ? step.area : taken;
        if (moves > length - next) return false;
        next += moves;
    }
    return plan.afterReach <= length - next;
}

// The record block that the chain from the block at `at` comes to, passing
// over blocks of the passed-over kinds: where its body begins and ends.
// False when a header or the body does not lie in the file.
[[gnu::always_inline]] inline bool NextRecordBlock(ForwardReader& file, int64_t at, int64_t* body, int64_t* end) {
    for (;;) {
        if (at > kMostPosition) return false;
        const uint8_t* header = file.At(at, f::kBlockHeaderSize);
        if (header == nullptr) return false;
        const uint32_t length = header[f::kBlockLengthOffset] | header[f::kBlockLengthOffset + 1] << 8;
        const int64_t next = at + f::kBlockHeaderSize + length;
        if (!f::IsPassedOverBlockKind(header[f::kBlockKindOffset])) {
            *body = at + f::kBlockHeaderSize;
            *end = next;
            return true;
        }
        at = next;
    }
}

// The `count` records from the block at `block` on: their text values handed
// to `texts` (none where it is null: the chain only walked), and the block
// after the last one in `after`.  False as ScanTexts is.
template <bool kFixed, bool kCounted>
bool ScanRecordsOf(SdbSession& s, ForwardReader& file, const RecordPlan& plan, int64_t block, uint32_t count,
                   TextStatistics* texts, int64_t* after) {
    for (uint32_t r = 0; r < count; ++r) {
        int64_t body = 0;
        int64_t end = 0;
        if (!NextRecordBlock(file, block, &body, &end) || end > kMostPosition) return false;
        const auto length = static_cast<size_t>(end - body);
        const uint8_t* bytes = file.At(body, length);
        // A record's first byte lies in the data, even one of no field.
        if (bytes == nullptr || body >= s.file.size()) return false;
        if (kCounted && !ScanRecord<kFixed>(plan, bytes, length, texts)) return false;
        block = end;
    }
    *after = block;
    return !file.failed();
}

bool ScanRecords(SdbSession& s, ForwardReader& file, const RecordPlan& plan, int64_t block, uint32_t count,
                 TextStatistics* texts, int64_t* after) {
    if (texts == nullptr) {
        return s.fixedLayout ? ScanRecordsOf<true, false>(s, file, plan, block, count, texts, after)
                             : ScanRecordsOf<false, false>(s, file, plan, block, count, texts, after);
    }
    return s.fixedLayout ? ScanRecordsOf<true, true>(s, file, plan, block, count, texts, after)
                         : ScanRecordsOf<false, true>(s, file, plan, block, count, texts, after);
}

// A range of the records, counted from a reader of its own.
struct RecordRange {
    int64_t block = 0;
    uint32_t count = 0;
    TextStatistics* texts = nullptr;
    bool sure = false;
    std::exception_ptr failure;

    void Scan(SdbSession& s, const RecordPlan& plan) {
        try {
            ForwardReader file(s.file);
            int64_t after = 0;
            sure = ScanRecords(s, file, plan, block, count, texts, &after);
        } catch (...) {
            failure = std::current_exception();
        }
    }
};

// The records in `ranges` ranges of about as many records: each but the last
// counted on a thread of its own as soon as the walk of the chain here comes
// to its first block, the first into `texts` and the others into counts of
// their own; the last one here; then the counts added together in order.
// `*sampleLost` where the counts are sure but their sample cannot be made up.
bool ScanRanges(SdbSession& s, ForwardReader& file, const RecordPlan& plan, unsigned ranges, TextStatistics* texts,
                bool* sampleLost) {
    std::vector<TextStatistics> later;
    later.reserve(ranges - 1);
    for (unsigned k = 1; k < ranges; ++k) later.emplace_back(TextStatistics::LaterRange::kLaterRange);
    std::vector<RecordRange> threaded(ranges - 1);
    bool walked = true;
    int64_t block = s.firstBlock;
    uint32_t begin = 0;
    {
        std::vector<std::jthread> threads;  // joined as they go, whatever happens here
        threads.reserve(ranges - 1);
        for (unsigned k = 0; k + 1 < ranges && walked; ++k) {
            const auto end = static_cast<uint32_t>(uint64_t{s.announcedRecords} * (k + 1) / ranges);
            RecordRange& range = threaded[k];
            range.block = block;
            range.count = end - begin;
            range.texts = k == 0 ? texts : &later[k - 1];
            try {
                threads.emplace_back([&s, &plan, &range] { range.Scan(s, plan); });
            } catch (const std::system_error&) {
                range.Scan(s, plan);  // no thread to be had: counted here
            }
            walked = ScanRecords(s, file, plan, block, end - begin, nullptr, &block);
            begin = end;
        }
        if (walked) walked = ScanRecords(s, file, plan, block, s.announcedRecords - begin, &later.back(), &block);
    }
    for (const RecordRange& range : threaded) {
        if (range.failure) std::rethrow_exception(range.failure);
        walked = walked && range.sure;
    }
    if (!walked) return false;
    for (const TextStatistics& range : later) {
        if (!texts->Append(range)) {
            *sampleLost = true;
            return false;
        }
    }
    return true;
}

// The ranges the records of a file are counted in: one below 8 MB, where
// the threads' start, their readers and the second read of the file cost
// about what they save (a 6 MB table of 65535 records: the same time in one
// range and in four; 11 MB: four ranges take 0.72 of one); else four.
unsigned RangesFor(const SdbSession& s) {
    constexpr int64_t kLeastThreadedFile = int64_t{8} << 20;
    constexpr unsigned kMostRanges = 4;
    if (s.file.size() < kLeastThreadedFile || s.announcedRecords < kMostRanges) return 1;
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMostRanges);
}

// The names, then the records in `ranges` ranges.
bool ScanTextsIn(SdbSession& s, TextStatistics* texts, unsigned ranges, bool* sampleLost) {
    // A negative width moves the fixed layout's reading backwards.
    for (const SdbDefinition& d : s.definitions) {
        if (s.fixedLayout && d.width < 0) return false;
    }
    ForwardReader file(s.file);
    const size_t fieldCount = s.definitions.size();
    const uint8_t* definitions = file.At(f::kDefinitionsOffset, f::DefinitionsEnd(fieldCount) - f::kDefinitionsOffset);
    if (definitions == nullptr) return false;
    for (size_t i = 0; i < fieldCount; ++i) {
        const uint8_t* name = definitions + f::kDefinitionSize * i + f::kDefinitionNameOffset;
        texts->Add(name, strnlen(reinterpret_cast<const char*>(name), f::kDefinitionNameSize));
    }
    const RecordPlan plan = PlanRecord(s.definitions, s.fixedLayout);
    if (ranges <= 1) {
        int64_t after = 0;
        return ScanRecords(s, file, plan, s.firstBlock, s.announcedRecords, texts, &after);
    }
    return ScanRanges(s, file, plan, ranges, texts, sampleLost);
}

}  // namespace

bool ScanTexts(SdbSession& s, TextStatistics* texts, unsigned ranges) {
    bool sampleLost = false;
    if (ScanTextsIn(s, texts, ranges, &sampleLost)) return true;
    if (!sampleLost) return false;
    // The counts were sure: counted again in one pass, for the sample.
    TextStatistics onePass;
    if (!ScanTextsIn(s, &onePass, 1, &sampleLost)) return false;
    *texts = std::move(onePass);
    return true;
}

bool ScanTexts(SdbSession& s, TextStatistics* texts) {
    return ScanTexts(s, texts, RangesFor(s));
}

}  // namespace sdb::host
