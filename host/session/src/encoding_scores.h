// How well a code page fits a file's text: a score from the text's byte
// counts (TextStatistics), higher for a better fit, comparable between pages.
#pragma once

#include <array>
#include <cstddef>

#include "text_statistics.h"

namespace sdb::host {

// What each byte of a single-byte code page decodes to (U+FFFD: undefined).
using CodePoints = std::array<char32_t, 256>;

// Letters that make words of one script and language, in a case pattern
// that text has (no lower-case letter before an upper-case one), and no
// controls, undefined bytes, box drawing or stray signs where text stands.
double SingleByteScore(const TextStatistics& stats, const CodePoints& page);

// The double-byte page kDoubleBytePages[page]: its common characters, and no
// byte that begins nothing.
double DoubleByteScore(const TextStatistics& stats, size_t page);

}  // namespace sdb::host
