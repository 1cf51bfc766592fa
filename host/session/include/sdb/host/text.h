// Text helpers that the host library and every tool share: ASCII case, words
// that count, a text split at a separator, the code pages by name (SdbEncodingFromName's table) and the
// platform's name for each, and bytes shown as printable text.
//
// Built once (the object library sdbhost_text) into the host library, its
// shared form and the tools' libraries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sdb/host/session.h"

namespace sdb::host {

// The text with the ASCII letters A to Z made lower case; every other byte
// as it is.
std::string AsciiLower(std::string_view text);

// "1 record", "2 records", "0 records".
std::string Counted(uint64_t n, std::string_view one, std::string_view many);

// The parts of the text between the separators, in order; an empty part
// (between two separators, or at either end) is kept: "a,,b" is "a", "", "b",
// and "" is one empty part.
std::vector<std::string_view> SplitAt(std::string_view text, char separator);

// Decodes the UTF-8 character at text[*pos] and moves *pos past it; false,
// with *pos as it was, when none begins there (a bad lead byte, a missing or
// bad continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF).
bool DecodeUtf8(std::string_view text, size_t* pos, char32_t* codePoint);

// Appends the UTF-8 of a code point (U+10FFFF or below, no surrogate) to *out.
void AppendUtf8(char32_t codePoint, std::string* out);

// Bytes from a file name, a CSV cell or a file, as printable text for a
// message: valid UTF-8 as it is, and every control character (C0, DEL, C1),
// zero byte and byte that begins no UTF-8 character as \xNN.
std::string Printable(std::string_view bytes);
// The same in single quotes: 'text'.
std::string Quoted(std::string_view bytes);

// The code page numbers Windows converts with (437, 850, 1252, 28591, 20866,
// 10000, 932, ...), and the names iconv knows them by ("CP437", "KOI8-R",
// "MACINTOSH", ...); 0 and null for the raw encoding, which is converted by
// nobody.
unsigned WindowsCodePage(SdbEncoding encoding);
const char* IconvName(SdbEncoding encoding);

// True for the double-byte code pages 932, 936, 949 and 950, where a lead
// byte from 0x81 up and the byte after it make one character.
bool IsDoubleByte(SdbEncoding encoding);

// The bytes on which the platforms' converters disagree, read alike on
// both (Mac Roman's 0xC6 is U+2206, ...): the character the host reads
// such a byte as, and the byte sdbmake writes that character with; false
// for every other byte and character, which the converter's own table gives.
bool CorrectedCharacter(SdbEncoding encoding, uint8_t byte, char32_t* codePoint);
bool CorrectedByte(SdbEncoding encoding, char32_t codePoint, uint8_t* byte);

// How a message names an encoding: "code page 437", "latin1", "raw".
const char* EncodingTitle(SdbEncoding encoding);

// The names SdbEncodingFromName takes, for a message that lists them, the
// first name of each encoding, by family (DOS, Windows, East Asian, ISO 8859,
// the others, raw): "437, 737, 775, ..., koi8-u or raw".
const char* EncodingChoices();

}  // namespace sdb::host
