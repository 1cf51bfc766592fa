// Copying a text value out of the stream's buffer: its characters up to a
// zero byte or a limit, each tilde (0x7E) reported as a space, in one pass
// that finds the zero, turns the tildes and copies sixteen bytes at a time
// (SSE2, which every x86-64 processor has), and byte by byte elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdb {

inline constexpr uint8_t kTilde = 0x7E;

// What CopyText found.
struct CopiedText {
    size_t length;     // characters copied (the zero byte is not one of them)
    bool endedByZero;  // a zero byte came within the limit
};

#if defined(__SSE2__)
namespace text_copy {

// Copies kChunks * 16 bytes from offset `at`, each tilde as a space, and
// tells whether the text ends among them: at a zero byte, or at the limit,
// `rest` bytes from `at` (at least 1).  One test for the whole group, so that
// a text shorter than the group costs no guess of where it ends.
template <int kChunks>
[[gnu::always_inline]] inline bool CopyGroup(uint8_t* __restrict destination, const uint8_t* __restrict source,
                                             size_t at, size_t rest, CopiedText* found) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i tilde = _mm_set1_epi8(static_cast<char>(kTilde));
    const __m128i tildeToSpace = _mm_set1_epi8(static_cast<char>(kTilde - ' '));
    uint64_t zeros = 0;
    for (int c = 0; c < kChunks; ++c) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at + 16 * c));
        const __m128i tildes = _mm_cmpeq_epi8(bytes, tilde);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + at + 16 * c),
                         _mm_sub_epi8(bytes, _mm_and_si128(tildes, tildeToSpace)));
        zeros |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))))
                 << (16 * c);
    }
    constexpr size_t kSpan = 16 * kChunks;
    if (rest < kSpan) zeros |= uint64_t{1} << rest;  // the limit stops the text as a zero would
    if (zeros != 0) {
        const auto end = static_cast<size_t>(__builtin_ctzll(zeros));
        *found = {at + end, end < rest};
        return true;
    }
    if (rest == kSpan) {
        *found = {at + kSpan, false};
        return true;
    }
    return false;
}

}  // namespace text_copy
#endif

// Copies the text at `source` to `destination`: the bytes up to the first
// zero byte, at most `limit` of them.  The caller guarantees that `limit`
// bytes can be read from `source`, or as many as come before the zero, and
// allows reads of up to `readable` bytes (at least that many) and writes of
// up to `room` bytes from `destination`; no byte outside either is touched.
// Bytes of `destination` after the text may change; the caller writes the
// text's zero byte.
inline CopiedText CopyText(uint8_t* __restrict destination, const uint8_t* __restrict source, size_t limit,
                           size_t readable, size_t room) {
    size_t i = 0;
#if defined(__SSE2__)
    // Groups of up to 64 bytes while they may be read and written, as large
    // as the limit needs: a text of a field of width 16 or less costs one
    // chunk and one test, of 32 or less two chunks and one test.
    const size_t allowed = readable < room ? readable : room;
    CopiedText found;
    if (limit <= 16) {
        if (limit > 0 && 16 <= allowed && text_copy::CopyGroup<1>(destination, source, 0, limit, &found)) return found;
    } else if (limit <= 32) {
        if (32 <= allowed && text_copy::CopyGroup<2>(destination, source, 0, limit, &found)) return found;
    } else {
        // Most texts of wide fields are short: 32 bytes first, then 64 at a time.
        if (32 <= allowed) {
            if (text_copy::CopyGroup<2>(destination, source, 0, limit, &found)) return found;
            i = 32;
        }
        for (; i < limit && i + 64 <= allowed; i += 64) {
            if (text_copy::CopyGroup<4>(destination, source, i, limit - i, &found)) return found;
        }
    }
    if (i >= limit) return {limit, false};
#endif
    for (; i < limit; ++i) {
        const uint8_t c = source[i];
        if (c == 0) return {i, true};
        destination[i] = c == kTilde ? ' ' : c;
    }
    return {limit, false};
}

}  // namespace sdb
