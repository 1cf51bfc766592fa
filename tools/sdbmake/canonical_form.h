// The canonical decomposition and composition of a text (Unicode's forms NFD
// and NFC), by the platform's normaliser: libunistring on POSIX,
// NormalizeString on Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sdb::tools::make {

enum class CanonicalForm { kDecomposed, kComposed };

// The text in that form; nothing when the normaliser fails.
std::optional<std::u32string> InCanonicalForm(std::u32string_view text, CanonicalForm form);

}  // namespace sdb::tools::make
