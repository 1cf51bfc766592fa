#include "text_decoder.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "code_page_bytes.h"
#include "sdb/host/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace sdb::host {

namespace {

constexpr TextDecoder::Utf8 kReplacement = {3, {'\xEF', '\xBF', '\xBD'}};  // U+FFFD

// The trail bytes a pair of a double-byte page can have: every one of 932,
// 936, 949 and 950 lies from 0x40 to 0xFE.
constexpr unsigned kFirstTrail = 0x40;
constexpr unsigned kLastTrail = 0xFE;
constexpr size_t kTrails = kLastTrail - kFirstTrail + 1;

// What the platform's converter makes of one byte or one pair.
enum class Conversion {
    kCharacter,   // one character
    kUndefined,   // nothing the code page defines
    kIncomplete,  // the first byte of a longer character
};

// The platform's converter from one code page to UTF-8, asked a byte or a
// pair at a time.
class Converter {
  public:
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
#ifdef _WIN32
    bool Open(SdbEncoding encoding) {
        codePage_ = WindowsCodePage(encoding);
        doubleByte_ = IsDoubleByte(encoding);
        return codePage_ != 0 && IsValidCodePage(codePage_);
    }
#else
    ~Converter() {
        if (converter_ != kClosed) iconv_close(converter_);
    }
    bool Open(SdbEncoding encoding) {
        const char* name = IconvName(encoding);
        converter_ = name != nullptr ? iconv_open("UTF-8", name) : kClosed;
        return converter_ != kClosed;
    }
#endif

    // The bytes' character into *out; a character the converter makes of
    // more than one code point, or of more UTF-8 than a table entry holds,
    // counts as undefined.
    Conversion Convert(const char* in, size_t length, TextDecoder::Utf8* out) {
        char utf8[16];
        size_t made = 0;
#ifdef _WIN32
        if (length == 1 && doubleByte_ && IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(in[0]))) {
            return Conversion::kIncomplete;
        }
        wchar_t wide[4];
        const int wideLength =
            MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, in, static_cast<int>(length), wide, 4);
        const int utf8Length =
            wideLength > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, utf8, sizeof utf8, nullptr, nullptr) : 0;
        if (utf8Length <= 0) return Conversion::kUndefined;
        made = static_cast<size_t>(utf8Length);
#else
        char* inCursor = const_cast<char*>(in);
        char* outCursor = utf8;
        size_t inLeft = length;
        size_t outLeft = sizeof utf8;
        const size_t done = iconv(converter_, &inCursor, &inLeft, &outCursor, &outLeft);
        const int failure = done == static_cast<size_t>(-1) ? errno : 0;
        // A converter that waits for a combining mark (1255, 1258) gives the
        // character it holds back now; then back to the initial state.
        if (failure == 0) iconv(converter_, nullptr, nullptr, &outCursor, &outLeft);
        made = sizeof utf8 - outLeft;
        iconv(converter_, nullptr, nullptr, nullptr, nullptr);
        if (failure == EINVAL && made == 0) return Conversion::kIncomplete;
        if (failure != 0 || inLeft != 0) return Conversion::kUndefined;
#endif
        size_t end = 0;
        char32_t codePoint = 0;
        const std::string_view text(utf8, made);
        if (made == 0 || made > sizeof out->bytes || !DecodeUtf8(text, &end, &codePoint) || end != made) {
            return Conversion::kUndefined;
        }
        // The private use area is where Windows puts what a code page leaves
        // to each vendor; iconv leaves those bytes undefined: so does the host.
        if (codePoint >= 0xE000 && codePoint <= 0xF8FF) return Conversion::kUndefined;
        out->length = static_cast<uint8_t>(made);
        std::memcpy(out->bytes, utf8, made);
        return Conversion::kCharacter;
    }

  private:
#ifdef _WIN32
    UINT codePage_ = 0;
    bool doubleByte_ = false;
#else
    static inline const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);
    iconv_t converter_ = kClosed;
#endif
};

bool IsIso8859(SdbEncoding encoding) {
    return encoding == SDB_ENCODING_LATIN1 ||
           (encoding >= SDB_ENCODING_ISO8859_2 && encoding <= SDB_ENCODING_ISO8859_16);
}

TextDecoder::Utf8 Utf8Of(char32_t c) {
    TextDecoder::Utf8 out;
    if (c < 0x80) {
        out.length = 1;
        out.bytes[0] = static_cast<char>(c);
    } else if (c < 0x800) {
        out.length = 2;
        out.bytes[0] = static_cast<char>(0xC0 | (c >> 6));
        out.bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out.length = 3;
        out.bytes[0] = static_cast<char>(0xE0 | (c >> 12));
        out.bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out.bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The host's rule over both platforms' tables: outside ISO 8859, whose bytes
// 0x80 to 0x9F are the C1 controls, a byte from 0x80 up that a converter
// turns into the C1 control of its own value is a hole of the code page
// (Windows fills its holes so; iconv refuses those bytes).
bool IsFilledHole(SdbEncoding encoding, unsigned byte, const TextDecoder::Utf8& entry) {
    return !IsIso8859(encoding) && byte >= 0x80 && byte <= 0x9F && entry.length == 2 &&
           static_cast<unsigned char>(entry.bytes[0]) == 0xC2 && static_cast<unsigned char>(entry.bytes[1]) == byte;
}

// Whether the platform reads the code page at all: on Windows, a page that
// is no code page of the system stays unread there even where the compiled-in
// table holds it, as the platform's converter leaves it.
bool PlatformHasPage(SdbEncoding encoding) {
#ifdef _WIN32
    const unsigned codePage = WindowsCodePage(encoding);
    return codePage != 0 && IsValidCodePage(codePage);
#else
    (void)encoding;
    return true;
#endif
}

}  // namespace

// A double-byte page's pairs: for each byte, the row of its pairs, or -1
// for a byte that leads none.
struct DoubleBytePairs {
    std::array<int16_t, 256> row{};
    std::vector<TextDecoder::Utf8> pairs;  // kTrails per row; length 0: undefined

    const TextDecoder::Utf8* Pair(uint8_t lead, uint8_t trail) const {
        const int16_t r = row[lead];
        if (r < 0 || trail < kFirstTrail || trail > kLastTrail) return nullptr;
        const TextDecoder::Utf8& entry = pairs[static_cast<size_t>(r) * kTrails + (trail - kFirstTrail)];
        return entry.length != 0 ? &entry : nullptr;
    }
};

namespace {

std::shared_ptr<const DoubleBytePairs> MakePairs(Converter& converter) {
    auto made = std::make_shared<DoubleBytePairs>();
    made->row.fill(-1);
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        const char one = static_cast<char>(lead);
        TextDecoder::Utf8 ignored;
        if (converter.Convert(&one, 1, &ignored) != Conversion::kIncomplete) continue;
        std::vector<TextDecoder::Utf8> row(kTrails);
        bool leadsAny = false;
        for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            const char pair[2] = {one, static_cast<char>(trail)};
            TextDecoder::Utf8& entry = row[trail - kFirstTrail];
            if (converter.Convert(pair, 2, &entry) == Conversion::kCharacter) {
                leadsAny = true;
            } else {
                entry = {};
            }
        }
        if (!leadsAny) continue;
        made->row[lead] = static_cast<int16_t>(made->pairs.size() / kTrails);
        made->pairs.insert(made->pairs.end(), row.begin(), row.end());
    }
    return made;
}

// The pairs of a double-byte page, made once per process.
std::shared_ptr<const DoubleBytePairs> SharedPairs(SdbEncoding encoding, Converter& converter) {
    static std::mutex mutex;
    static std::shared_ptr<const DoubleBytePairs> made[SDB_ENCODING_CP950 + 1];
    const std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const DoubleBytePairs>& pairs = made[encoding];
    if (pairs == nullptr) pairs = MakePairs(converter);
    return pairs;
}

// Calls emit(entry, replaced) for each character of a double-byte page's
// text, in order.
template <typename Emit>
void WalkDoubleByte(const DoubleBytePairs& pairs, const std::array<TextDecoder::Utf8, 256>& table,
                    const std::array<bool, 256>& undefined, const uint8_t* bytes, size_t length, Emit emit) {
    size_t i = 0;
    while (i < length) {
        const uint8_t b = bytes[i];
        if (pairs.row[b] >= 0) {
            const TextDecoder::Utf8* pair = i + 1 < length ? pairs.Pair(b, bytes[i + 1]) : nullptr;
            if (pair != nullptr) {
                emit(*pair, false);
                i += 2;
            } else {
                emit(kReplacement, true);  // the byte after it is read on its own
                i += 1;
            }
            continue;
        }
        emit(table[b], undefined[b]);
        i += 1;
    }
}

}  // namespace

bool TextDecoder::Init(SdbEncoding encoding, std::string* error) {
    std::array<char32_t, 256> bytes;
    if (encoding != SDB_ENCODING_RAW && !IsDoubleByte(encoding) && PlatformHasPage(encoding) &&
        AllBytesOf(encoding, &bytes)) {
        Begin(encoding);
        for (unsigned b = 0; b < 256; ++b) {
            undefined_[b] = bytes[b] == 0xFFFD;
            table_[b] = undefined_[b] ? kReplacement : Utf8Of(bytes[b]);
        }
        Finish();
        return true;
    }
    return InitFromConverter(encoding, error);
}

bool TextDecoder::InitFromConverter(SdbEncoding encoding, std::string* error) {
    Begin(encoding);
    if (encoding == SDB_ENCODING_RAW) {
        for (int b = 0; b < 256; ++b) {
            table_[b].length = 1;
            table_[b].bytes[0] = static_cast<char>(b);
        }
        sameBytes_ = 256;
        return true;
    }
    Converter converter;
    if (!converter.Open(encoding)) {
        *error = std::string("this system has no converter for ") + EncodingTitle(encoding);
        return false;
    }
    if (IsDoubleByte(encoding)) pairs_ = SharedPairs(encoding, converter);
    for (unsigned b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        Utf8& entry = table_[b];
        const bool lead = pairs_ != nullptr && pairs_->row[b] >= 0;
        if (IsIso8859(encoding) && b >= 0x80 && b <= 0x9F) {
            entry = Utf8Of(b);  // a C1 control, whichever code page Windows reads the page through
        } else if (lead || converter.Convert(&in, 1, &entry) != Conversion::kCharacter ||
                   IsFilledHole(encoding, b, entry)) {
            entry = kReplacement;
            undefined_[b] = true;
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        char32_t corrected = 0;
        if (!CorrectedCharacter(encoding, static_cast<uint8_t>(b), &corrected)) continue;
        table_[b] = Utf8Of(corrected);
        undefined_[b] = false;  // a byte one platform may leave undefined
    }
    Finish();
    return true;
}

void TextDecoder::Begin(SdbEncoding encoding) {
    encoding_ = encoding;
    sameBytes_ = 0;
    firstCounted_ = 256;
    undefined_.fill(false);
    pairs_.reset();
}

void TextDecoder::Finish() {
    firstCounted_ = 0;  // a lead byte is undefined on its own
    while (firstCounted_ < 256 && !undefined_[firstCounted_]) ++firstCounted_;
    while (sameBytes_ < 128 && table_[sameBytes_].length == 1 &&
           table_[sameBytes_].bytes[0] == static_cast<char>(sameBytes_)) {
        ++sameBytes_;
    }
}

size_t TextDecoder::DoubleByteLength(const uint8_t* bytes, size_t length) const {
    size_t n = 0;
    WalkDoubleByte(*pairs_, table_, undefined_, bytes, length, [&](const Utf8& entry, bool) { n += entry.length; });
    return n;
}

char* TextDecoder::WriteDoubleByte(const uint8_t* bytes, size_t length, char* out) const {
    WalkDoubleByte(*pairs_, table_, undefined_, bytes, length, [&](const Utf8& entry, bool) {
        std::memcpy(out, entry.bytes, entry.length);
        out += entry.length;
    });
    return out;
}

void TextDecoder::Append(const uint8_t* bytes, size_t length, std::string* out) const {
    if (pairs_ != nullptr) {
        WalkDoubleByte(*pairs_, table_, undefined_, bytes, length,
                       [&](const Utf8& entry, bool) { out->append(entry.bytes, entry.length); });
        return;
    }
    for (size_t i = 0; i < length; ++i) {
        const Utf8& entry = table_[bytes[i]];
        out->append(entry.bytes, entry.length);
    }
}

uint64_t TextDecoder::CountReplacements(const uint8_t* bytes, size_t length) const {
    // The bytes before the first one that can make a U+FFFD are single
    // characters: a double-byte text is walked from there.
    size_t first = 0;
    // Eight bytes below 0x80 at once, where none of them can make one.
    if (firstCounted_ >= 0x80) {
        while (first + 8 <= length) {
            uint64_t eight;
            std::memcpy(&eight, bytes + first, 8);
            if ((eight & 0x8080808080808080ull) != 0) break;
            first += 8;
        }
    }
    while (first < length && bytes[first] < firstCounted_) ++first;
    if (first == length) return 0;
    uint64_t n = 0;
    if (pairs_ != nullptr) {
        WalkDoubleByte(*pairs_, table_, undefined_, bytes + first, length - first,
                       [&](const Utf8&, bool replaced) { n += replaced; });
        return n;
    }
    for (size_t i = first; i < length; ++i) n += undefined_[bytes[i]];
    return n;
}

bool HasConverter(SdbEncoding encoding) {
    if (encoding == SDB_ENCODING_RAW) return true;
    // A single-byte page the compiled-in table holds needs no converter.
    if (!IsDoubleByte(encoding) && PlatformHasPage(encoding) && HighBytesOf(encoding) != nullptr) return true;
    Converter converter;
    return converter.Open(encoding);
}

}  // namespace sdb::host
