// UTF-8 text to the code page (single- or double-byte) a database's texts and names are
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
    // or holds a character the code page has no bytes for, or one whose pair
    // ends in 0x7E, which the reader turns into a space; the converter is
    // asked for exact bytes, never for a look-alike.
    bool Encode(std::string_view utf8, std::string* out, std::string* error);

  private:
    // The bytes for one character (one, or in a double-byte page one or
    // two; a letter and its marks as below), or nothing when the code page
    // lacks it.
    std::optional<std::string> BytesFor(char32_t codePoint, std::string_view utf8);
    // The converter's bytes for the character itself.
    std::optional<std::string> DirectBytes(char32_t codePoint, std::string_view utf8);
    // A letter that a single-byte page has only as a letter of its own and
    // combining marks (code page 1258 writes "ệ" as "ê" and the dot below,
    // 0xEA 0xF2, as its own texts hold it): the bytes of the form that
    // leaves the fewest marks apart and is canonically the character;
    // nothing when the page has none.
    std::optional<std::string> MarkedLetterBytes(char32_t codePoint);

    SdbEncoding encoding_ = SDB_ENCODING_CP437;
    std::unordered_map<char32_t, std::optional<std::string>> cache_;  // nothing: no bytes for it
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
