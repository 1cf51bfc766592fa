// How text shows in a column: its characters counted, cut, padded and
// made printable; UTF-8, or one byte per character for the raw encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sdb::tools::dump {

// The UTF-8 character that begins at text[*i] (a byte that begins none
// stands for itself); *i moves past it.
uint32_t NextCodePoint(std::string_view text, size_t* i);

// How many characters the UTF-8 text shows (bytes when raw).
size_t DisplayLength(std::string_view text, bool raw);
// The first `count` characters of UTF-8 text (bytes when raw), and how many
// bytes they take.
std::string Prefix(const std::string& text, size_t count, bool raw);
size_t PrefixBytes(std::string_view text, size_t count, bool raw);
// Control characters as '?': they would break a table's lines.
std::string Visible(std::string text);
void AppendVisible(std::string_view text, std::string* out);
// The text padded with spaces to `width` characters, on the left when right.
std::string Padded(const std::string& text, size_t width, bool right, bool raw);
void TrimRight(std::string* line);

}  // namespace sdb::tools::dump
