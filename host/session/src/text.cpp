// The text helpers of sdb/host/text.h, and the C API's encodings: their one table.

#include "sdb/host/text.h"

namespace sdb::host {

namespace {

struct KnownEncoding {
    SdbEncodingInfo info;  // what the C API tells of it
    unsigned codePage;     // Windows
    const char* iconv;     // POSIX
};

// Every encoding once, in the order of SdbEncoding: its names, what a message
// calls it, and the platform converters' names for it.
constexpr KnownEncoding kEncodings[] = {
    {{SDB_ENCODING_CP437, "cp437", "code page 437", {"437", "cp437", "ibm437", nullptr}}, 437, "CP437"},
    {{SDB_ENCODING_CP850, "cp850", "code page 850", {"850", "cp850", "ibm850", nullptr}}, 850, "CP850"},
    {{SDB_ENCODING_CP1252, "cp1252", "code page 1252", {"1252", "cp1252", "windows-1252", nullptr}}, 1252, "CP1252"},
    {{SDB_ENCODING_LATIN1, "latin1", "latin1", {"latin1", "iso-8859-1", "28591", nullptr}}, 28591, "ISO-8859-1"},
    {{SDB_ENCODING_RAW, "raw", "raw", {"raw", nullptr, nullptr, nullptr}}, 0, nullptr},
};
constexpr size_t kEncodingCount = sizeof kEncodings / sizeof kEncodings[0];

constexpr bool InEncodingOrder() {
    for (size_t i = 0; i < kEncodingCount; ++i) {
        if (kEncodings[i].info.encoding != static_cast<SdbEncoding>(i)) return false;
    }
    return true;
}
static_assert(InEncodingOrder(), "SdbEncodingAt(i) is encoding i");

// The names a list of the choices shows, the first of each encoding's:
// "437, 850, 1252, latin1 or raw".
struct ChoicesText {
    char text[64];
};
constexpr ChoicesText MakeChoices() {
    ChoicesText choices{};
    size_t length = 0;
    const auto append = [&](const char* part) {
        while (*part != '\0') choices.text[length++] = *part++;
    };
    for (size_t i = 0; i < kEncodingCount; ++i) {
        if (i > 0) append(i + 1 < kEncodingCount ? ", " : " or ");
        append(kEncodings[i].info.aliases[0]);
    }
    return choices;
}
constexpr ChoicesText kChoices = MakeChoices();

const KnownEncoding* Find(SdbEncoding encoding) {
    const auto index = static_cast<size_t>(encoding);
    return index < kEncodingCount ? &kEncodings[index] : nullptr;
}

}  // namespace

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string Counted(uint64_t n, std::string_view one, std::string_view many) {
    std::string out = std::to_string(n);
    out += ' ';
    out += n == 1 ? one : many;
    return out;
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

bool DecodeUtf8(std::string_view text, size_t* pos, char32_t* codePoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(*pos);
    size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        *codePoint = lead;
        *pos += 1;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    if (*pos + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(*pos + i);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    *codePoint = value;
    *pos += length;
    return true;
}

std::string Printable(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        char32_t c = 0;
        const bool decoded = DecodeUtf8(bytes, &i, &c);
        if (decoded && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) {
            out.append(bytes.substr(start, i - start));
            continue;
        }
        // A control character or a byte that begins none: each of its bytes.
        if (!decoded) i = start + 1;
        for (size_t k = start; k < i; ++k) {
            const auto b = static_cast<unsigned char>(bytes[k]);
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 0xF];
        }
    }
    return out;
}

std::string Quoted(std::string_view bytes) {
    std::string out(1, '\'');
    out += Printable(bytes);
    out += '\'';
    return out;
}

unsigned WindowsCodePage(SdbEncoding encoding) {
    const KnownEncoding* k = Find(encoding);
    return k != nullptr ? k->codePage : 0;
}

const char* IconvName(SdbEncoding encoding) {
    const KnownEncoding* k = Find(encoding);
    return k != nullptr ? k->iconv : nullptr;
}

const char* EncodingTitle(SdbEncoding encoding) {
    const KnownEncoding* k = Find(encoding);
    return k != nullptr ? k->info.title : "an unknown encoding";
}

const char* EncodingChoices() {
    return kChoices.text;
}

}  // namespace sdb::host

extern "C" {

int32_t SdbEncodingFromName(const char* name, SdbEncoding* encoding) {
    if (name == nullptr || encoding == nullptr) return 0;
    const std::string n = sdb::host::AsciiLower(name);
    if (n == "auto") {  // the choice from the file's own text
        *encoding = SDB_ENCODING_AUTO;
        return 1;
    }
    for (const sdb::host::KnownEncoding& k : sdb::host::kEncodings) {
        for (const char* alias : k.info.aliases) {
            if (alias != nullptr && n == alias) {
                *encoding = k.info.encoding;
                return 1;
            }
        }
    }
    return 0;
}

const char* SdbEncodingName(SdbEncoding encoding) {
    const sdb::host::KnownEncoding* k = sdb::host::Find(encoding);
    return k != nullptr ? k->info.name : "unknown";
}

uint32_t SdbEncodingCount(void) {
    return static_cast<uint32_t>(sdb::host::kEncodingCount);
}

const SdbEncodingInfo* SdbEncodingAt(uint32_t index) {
    return index < sdb::host::kEncodingCount ? &sdb::host::kEncodings[index].info : nullptr;
}

}  // extern "C"
