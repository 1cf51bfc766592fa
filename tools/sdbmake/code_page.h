// UTF-8 text to the single-byte code page a database's texts and names are
// written in, through the platform's converter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sdbmake {

enum class Encoding {
    kCp437,  // the default
    kCp850,
    kCp1252,
    kLatin1,  // ISO-8859-1
    kRaw,     // the input's bytes as they are, with no conversion
};

// "437"/"cp437", "850"/"cp850", "1252"/"cp1252", "latin1"/"iso-8859-1",
// "raw", in any case.
std::optional<Encoding> EncodingFromName(std::string_view name);
// How a message names the encoding: "code page 437", "latin1", "raw".
const char* EncodingTitle(Encoding encoding);

class CodePageEncoder {
  public:
    CodePageEncoder() = default;
    ~CodePageEncoder();
    CodePageEncoder(const CodePageEncoder&) = delete;
    CodePageEncoder& operator=(const CodePageEncoder&) = delete;

    // False, with a message, when the platform has no converter to the code
    // page (iconv on POSIX, WideCharToMultiByte on Windows).
    bool Init(Encoding encoding, std::string* error);
    Encoding encoding() const { return encoding_; }

    // Appends the code page bytes of `utf8` to *out. Raw: the bytes as they
    // are. Otherwise false, with a message, when the text is not valid UTF-8
    // or holds a character the code page has no byte for; the converter is
    // asked for an exact byte, never for a look-alike.
    bool Encode(std::string_view utf8, std::string* out, std::string* error);

  private:
    // The byte for one character, or nothing when the code page lacks it.
    std::optional<uint8_t> ByteFor(char32_t codePoint, std::string_view utf8);

    Encoding encoding_ = Encoding::kCp437;
    std::unordered_map<char32_t, int> cache_;  // -1: no byte for it
#ifdef _WIN32
    unsigned codePage_ = 0;
#else
    void* converter_ = nullptr;  // iconv_t
#endif
};

}  // namespace sdbmake
