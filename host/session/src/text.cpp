// The text helpers of sdb/host/text.h, and the C API's encoding names.

#include "sdb/host/text.h"

namespace sdb::host {

namespace {

struct KnownEncoding {
    SdbEncoding encoding;
    const char* name;   // SdbEncodingName
    const char* title;  // in a message
    unsigned codePage;  // Windows
    const char* iconv;  // POSIX
    const char* aliases[4];
};

// Every encoding once: its names, what a message calls it, and the platform
// converters' names for it.
constexpr KnownEncoding kEncodings[] = {
    {SDB_ENCODING_CP437, "cp437", "code page 437", 437, "CP437", {"437", "cp437", "ibm437", nullptr}},
    {SDB_ENCODING_CP850, "cp850", "code page 850", 850, "CP850", {"850", "cp850", "ibm850", nullptr}},
    {SDB_ENCODING_CP1252, "cp1252", "code page 1252", 1252, "CP1252", {"1252", "cp1252", "windows-1252", nullptr}},
    {SDB_ENCODING_LATIN1, "latin1", "latin1", 28591, "ISO-8859-1", {"latin1", "iso-8859-1", "28591", nullptr}},
    {SDB_ENCODING_RAW, "raw", "raw", 0, nullptr, {"raw", nullptr, nullptr, nullptr}},
};

const KnownEncoding* Find(SdbEncoding encoding) {
    for (const KnownEncoding& k : kEncodings) {
        if (k.encoding == encoding) return &k;
    }
    return nullptr;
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
    return k != nullptr ? k->title : "an unknown encoding";
}

const char* EncodingChoices() {
    return "437, 850, 1252, latin1 or raw";
}

}  // namespace sdb::host

extern "C" {

int32_t SdbEncodingFromName(const char* name, SdbEncoding* encoding) {
    if (name == nullptr || encoding == nullptr) return 0;
    const std::string n = sdb::host::AsciiLower(name);
    for (const sdb::host::KnownEncoding& k : sdb::host::kEncodings) {
        for (const char* alias : k.aliases) {
            if (alias != nullptr && n == alias) {
                *encoding = k.encoding;
                return 1;
            }
        }
    }
    return 0;
}

const char* SdbEncodingName(SdbEncoding encoding) {
    const sdb::host::KnownEncoding* k = sdb::host::Find(encoding);
    return k != nullptr ? k->name : "unknown";
}

}  // extern "C"
