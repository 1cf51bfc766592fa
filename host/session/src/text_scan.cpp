#include "text_scan.h"

#include <cstring>
#include <memory>
#include <vector>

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

// The file read forward in large pieces, each piece a read of the session's
// open file (never its name again); memory stays one piece whatever the size.
// The 16 bytes after the bytes read are zero, so that a text's last 16 bytes
// can be looked at together.
class ForwardReader {
  public:
    // A piece holds the largest block twice over.
    static constexpr size_t kPiece = size_t{256} << 10;
    static_assert(kPiece >= 2 * (f::kBlockHeaderSize + f::kMaxBlockBodySize));
    static constexpr size_t kSlack = 16;

    explicit ForwardReader(FileHostIo& file)
        : file_(file), size_(file.size()), piece_(std::make_unique_for_overwrite<uint8_t[]>(kPiece + kSlack)) {}

    // The `count` bytes at `at` (at most a piece, at or after the bytes asked
    // for before), or null where they do not all lie in the file or it cannot
    // be read.
    const uint8_t* At(int64_t at, size_t count) {
        if (at < start_ || count > kPiece || at > size_ || static_cast<int64_t>(count) > size_ - at) return nullptr;
        if (at + static_cast<int64_t>(count) > start_ + static_cast<int64_t>(filled_) && !LoadFrom(at)) return nullptr;
        return piece_.get() + (at - start_);
    }
    bool failed() const { return failed_; }

  private:
    // A piece from `at` on, keeping the bytes from there that were read
    // already.
    bool LoadFrom(int64_t at) {
        const int64_t end = start_ + static_cast<int64_t>(filled_);
        size_t kept = 0;
        if (at < end) {
            kept = static_cast<size_t>(end - at);
            std::memmove(piece_.get(), piece_.get() + (at - start_), kept);
        }
        start_ = at;
        filled_ = kept;
        const int64_t n = file_.CopyBytes(at + static_cast<int64_t>(kept), piece_.get() + kept, kPiece - kept);
        if (n < 0) {
            failed_ = true;
            return false;
        }
        filled_ += static_cast<size_t>(n);
        std::memset(piece_.get() + filled_, 0, kSlack);
        return true;
    }

    FileHostIo& file_;
    const int64_t size_;
    std::unique_ptr<uint8_t[]> piece_;
    int64_t start_ = 0;  // the file offset of the piece's first byte
    size_t filled_ = 0;  // the bytes of the piece read
    bool failed_ = false;
};

// What a text value's bytes hold, found in one pass.
struct FoundText {
    size_t length;  // the characters before the zero byte, or `bound` of them
    bool endedByZero;
    bool tilde;  // a tilde among the characters
    bool high;   // a byte from 0x80 up among them
};

// The text at `text`, up to a zero byte or `bound` characters.  Sixteen
// bytes at a time (SSE2, which every x86-64 processor has): the bytes up to
// the next multiple of 16 past `bound` are read, and must be readable.
inline FoundText FindText(const uint8_t* text, size_t bound) {
    FoundText found{bound, false, false, false};
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i tilde = _mm_set1_epi8(static_cast<char>(f::kTextTilde));
    for (size_t i = 0; i < bound; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const size_t rest = bound - i;
        const unsigned wanted = rest >= 16 ? 0xFFFFu : (1u << rest) - 1;
        const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))) & wanted;
        const unsigned characters = zeros != 0 ? (zeros & (0u - zeros)) - 1 : wanted;  // those before the zero
        found.tilde |= (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, tilde))) & characters) != 0;
        found.high |= (static_cast<unsigned>(_mm_movemask_epi8(bytes)) & characters) != 0;
        if (zeros != 0) {
            found.length = i + static_cast<size_t>(__builtin_ctz(zeros));
            found.endedByZero = true;
            return found;
        }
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
#endif
    return found;
}

// A text as the filter reports it, each tilde a space.
void AddText(const uint8_t* text, const FoundText& found, TextStatistics* texts) {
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

// A field that has values, as the scan reads it.
struct ScanField {
    uint32_t flag;     // its flag byte in the record
    bool text;         // a text, else eight bytes
    uint32_t limit;    // a text's most characters (0: the empty text)
    uint32_t missing;  // the bytes a missing value takes: a text one, whatever its width
    uint32_t area;     // the fixed layout: the bytes from its area to the next field's
};

// The fields that have values; in the fixed layout each one's area also
// holds those of the fields of no value after it, which take no byte.
std::vector<ScanField> ScanFields(const std::vector<SdbDefinition>& definitions) {
    std::vector<ScanField> fields;
    for (size_t k = 0; k < definitions.size(); ++k) {
        const SdbDefinition& d = definitions[k];
        const f::ValueClass valueClass = f::ValueClassOf(d.type);
        if (valueClass == f::ValueClass::kNone) {
            if (!fields.empty()) fields.back().area += f::AreaBytes(d.width);
            continue;
        }
        const bool text = valueClass == f::ValueClass::kText;
        fields.push_back({static_cast<uint32_t>(k), text, text ? f::TextCharacterLimit(d.width) : 0,
                          text ? 1 : f::AreaBytes(d.width), f::AreaBytes(d.width)});
    }
    return fields;
}

// The bytes before the first field that has values: the flag bytes, and in
// the fixed layout the areas of the fields of no value before it.
size_t FirstValue(const std::vector<SdbDefinition>& definitions, bool fixed) {
    size_t first = definitions.size();
    for (const SdbDefinition& d : definitions) {
        if (f::ValueClassOf(d.type) != f::ValueClass::kNone) break;
        if (fixed) first += f::AreaBytes(d.width);
    }
    return first;
}

// The record in `body` (its block's `length` bytes, readable 16 bytes past):
// its text values handed to `texts`.  False when a flag byte or a value runs
// past the block.
template <bool kFixed>
bool ScanRecord(const std::vector<ScanField>& fields, size_t first, const uint8_t* body, size_t length,
                TextStatistics* texts) {
    if (first > length) return false;
    size_t next = first;  // where the next value begins (in the fixed layout its area)
    for (const ScanField& field : fields) {
        const bool noValue = f::IsNoValueFlag(body[field.flag]);
        size_t taken = field.missing;
        if (noValue) {
        } else if (field.text) {
            taken = 0;  // a width of 0 or less: the empty text, which takes no byte
            if (field.limit > 0) {
                const size_t readable = length - next;
                const FoundText found = FindText(body + next, field.limit < readable ? field.limit : readable);
                if (!found.endedByZero && readable < field.limit) return false;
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
        next += kFixed ? field.area : taken;
        if (next > length) return false;
    }
    return true;
}

// The record block that the chain from the block at `at` comes to, passing
// over blocks of the passed-over kinds: where its body begins and ends.
// False when a header or the body does not lie in the file.
bool NextRecordBlock(ForwardReader& file, int64_t at, int64_t* body, int64_t* end) {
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

}  // namespace

bool ScanTexts(SdbSession& s, TextStatistics* texts) {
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
    const std::vector<ScanField> fields = ScanFields(s.definitions);
    const size_t first = FirstValue(s.definitions, s.fixedLayout);
    int64_t block = s.firstBlock;
    for (uint32_t r = 0; r < s.announcedRecords; ++r) {
        int64_t body = 0;
        int64_t end = 0;
        if (!NextRecordBlock(file, block, &body, &end) || end > kMostPosition) return false;
        const auto length = static_cast<size_t>(end - body);
        const uint8_t* bytes = file.At(body, length);
        // A record's first byte lies in the data, even one of no field.
        if (bytes == nullptr || body >= s.file.size()) return false;
        const bool read = s.fixedLayout ? ScanRecord<true>(fields, first, bytes, length, texts)
                                        : ScanRecord<false>(fields, first, bytes, length, texts);
        if (!read) return false;
        block = end;
    }
    return !file.failed();
}

}  // namespace sdb::host
