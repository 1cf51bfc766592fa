// UTF-8 text to the single-byte code page a database's texts and names are
// written in, through the platform's converter.  The code pages, their names
// and the platform's names for them are the host library's (SdbEncoding,
// SdbEncodingFromName, sdb/host/text.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sdb/host/session.h"

namespace sdb::tools::make {

class CodePageEncoder {
  public:
    // False, with a message, when the platform has no converter to the code
    // page (iconv on POSIX, WideCharToMultiByte on Windows).
    bool Init(SdbEncoding encoding, std::string* error);
    SdbEncoding encoding() const { return encoding_; }

    // Appends the code page bytes of `utf8` to *out. Raw: the bytes as they
    // are. Otherwise false, with a message, when the text is not valid UTF-8
    // or holds a character the code page has no byte for; the converter is
    // asked for an exact byte, never for a look-alike.
    bool Encode(std::string_view utf8, std::string* out, std::string* error);

  private:
    // The byte for one character, or nothing when the code page lacks it.
    std::optional<uint8_t> ByteFor(char32_t codePoint, std::string_view utf8);

    SdbEncoding encoding_ = SDB_ENCODING_CP437;
    std::unordered_map<char32_t, int> cache_;  // -1: no byte for it
#ifdef _WIN32
    unsigned codePage_ = 0;
#else
    struct CloseConverter {
        void operator()(void* converter) const;  // iconv_close
    };
    std::unique_ptr<void, CloseConverter> converter_;  // iconv_t
#endif
};

}  // namespace sdb::tools::make
