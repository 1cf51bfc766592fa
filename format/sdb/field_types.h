// The field types: one row per type code, with everything the reader, the
// writer, the host and the tools know of it.  A new type code is a row here
// (and, when its value is neither a text nor eight bytes, a value class and
// its reading in the reader); everything else reads the row.
//
// docs/format.md shows the same table for people.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdb/file_format.h"

namespace sdb::format {

// The type codes.  A field of a code outside the table never has a value.
inline constexpr uint8_t kTextType = 1;
inline constexpr uint8_t kLongTextType = 2;  // a text whose display width is capped
inline constexpr uint8_t kNumberType = 3;
inline constexpr uint8_t kNumber4Type = 4;  // read and reported as kNumberType
inline constexpr uint8_t kDateType = 5;     // days since the date base
inline constexpr uint8_t kTimeType = 6;     // the fraction of a day

// An eight-byte value takes this many bytes.
inline constexpr uint32_t kEightByteValueSize = 8;

// What the bytes of a value are.
enum class ValueClass : uint8_t {
    kNone,       // the field never has a value and takes no byte of a record
    kText,       // a text: up to its width and the text limit, ended by a zero byte
    kEightByte,  // eight bytes, a little-endian IEEE double
};

// What a value means to the people who read it.
enum class ValueMeaning : uint8_t {
    kNone,
    kText,
    kNumber,
    kDate,  // days since the date base
    kTime,  // the fraction of a day
};

// The words of the FieldInfoRecord that the reader sends for a field of the
// type.  A text's parameter is the field's width; a text sets neither the
// sub-kind nor the flags, which keep what the field before left there.
struct FieldInfoWords {
    int32_t kind;
    bool setsSubKindAndFlags;
    int32_t subKind;
    int32_t flags;
    bool parameterIsWidth;
    int32_t parameter;
    int32_t valueClass;
};

inline constexpr int16_t kNoSmallestWidth = INT16_MIN;
inline constexpr int16_t kNoLargestWidth = INT16_MAX;

struct FieldType {
    uint8_t code;
    const char* word;     // as sdbmake's header cells name it: "longtext"
    const char* meaning;  // as people read it: "long text"
    const char* help;     // sdbmake's line for it
    ValueClass valueClass;
    ValueMeaning valueMeaning;
    FieldInfoWords info;
    // The display width the reader reports is the definition's width brought
    // into [smallestDisplayWidth, largestDisplayWidth].
    int16_t smallestDisplayWidth;
    int16_t largestDisplayWidth;
    // The width sdbmake gives a field whose header cell names none (0: the
    // header cell must name one), and the smallest width a value fits in.
    int16_t defaultWidth;
    int16_t smallestWidth;
};

inline constexpr FieldInfoWords kTextInfoWords{11, false, 0, 0, true, 0, 1};
inline constexpr FieldInfoWords kNumberInfoWords{4, true, 0, 0, false, 2, 2};
inline constexpr FieldInfoWords kDateInfoWords{4, true, 6, 0x20C100, false, 1672, 2};
inline constexpr FieldInfoWords kTimeInfoWords{4, true, 7, 0x40000, false, 4096, 2};

// The widest display width of a long text.
inline constexpr int16_t kLongTextDisplayWidth = 73;

inline constexpr FieldType kFieldTypes[] = {
    {kTextType, "text", "text", "text", ValueClass::kText, ValueMeaning::kText, kTextInfoWords, kNoSmallestWidth,
     kNoLargestWidth, 0, 1},
    {kLongTextType, "longtext", "long text", "text as well, which hosts show at most 73 wide", ValueClass::kText,
     ValueMeaning::kText, kTextInfoWords, kNoSmallestWidth, kLongTextDisplayWidth, 0, 1},
    {kNumberType, "number", "number", "a number", ValueClass::kEightByte, ValueMeaning::kNumber, kNumberInfoWords,
     kNoSmallestWidth, kNoLargestWidth, 8, kEightByteValueSize},
    {kNumber4Type, "number4", "number", "a number as well", ValueClass::kEightByte, ValueMeaning::kNumber,
     kNumberInfoWords, kNoSmallestWidth, kNoLargestWidth, 8, kEightByteValueSize},
    {kDateType, "date", "date", "a date", ValueClass::kEightByte, ValueMeaning::kDate, kDateInfoWords, 10,
     kNoLargestWidth, 10, kEightByteValueSize},
    {kTimeType, "time", "time", "a time of day", ValueClass::kEightByte, ValueMeaning::kTime, kTimeInfoWords, 8,
     kNoLargestWidth, 8, kEightByteValueSize},
};

inline constexpr std::size_t kFieldTypeCount = sizeof kFieldTypes / sizeof kFieldTypes[0];
inline constexpr uint8_t kFirstTypeCode = kFieldTypes[0].code;
inline constexpr uint8_t kLastTypeCode = kFieldTypes[kFieldTypeCount - 1].code;

// The row of a type code; nullptr for a code outside the table, whose field
// never has a value.
constexpr const FieldType* FindFieldType(uint8_t code) {
    for (const FieldType& t : kFieldTypes) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

namespace detail {
// The value class and meaning of every byte, each asked with one load.
struct CodeFacts {
    ValueClass valueClass[256];
    ValueMeaning valueMeaning[256];
};
constexpr CodeFacts MakeCodeFacts() {
    CodeFacts facts{};
    for (const FieldType& t : kFieldTypes) {
        facts.valueClass[t.code] = t.valueClass;
        facts.valueMeaning[t.code] = t.valueMeaning;
    }
    return facts;
}
inline constexpr CodeFacts kCodeFacts = MakeCodeFacts();
}  // namespace detail

constexpr ValueClass ValueClassOf(uint8_t code) {
    return detail::kCodeFacts.valueClass[code];
}

constexpr ValueMeaning ValueMeaningOf(uint8_t code) {
    return detail::kCodeFacts.valueMeaning[code];
}

// The codes of a value class that the record reader asks for per value form
// one run of the table, so that whether a code is of the class is one
// subtraction and one compare, cheaper than the table load of ValueClassOf.
namespace detail {
struct CodeRun {
    uint8_t first;
    uint8_t last;
};
constexpr CodeRun RunOf(ValueClass valueClass) {
    CodeRun run{UINT8_MAX, 0};
    for (const FieldType& t : kFieldTypes) {
        if (t.valueClass != valueClass) continue;
        if (t.code < run.first) run.first = t.code;
        if (t.code > run.last) run.last = t.code;
    }
    return run;
}
constexpr bool IsOneRun(ValueClass valueClass) {
    const CodeRun run = RunOf(valueClass);
    if (run.first > run.last) return false;
    for (uint32_t code = run.first; code <= run.last; ++code) {
        if (ValueClassOf(static_cast<uint8_t>(code)) != valueClass) return false;
    }
    return true;
}
inline constexpr CodeRun kTextRun = RunOf(ValueClass::kText);
inline constexpr CodeRun kEightByteRun = RunOf(ValueClass::kEightByte);
static_assert(IsOneRun(ValueClass::kText) && IsOneRun(ValueClass::kEightByte),
              "the text codes and the eight-byte codes each form one run of codes");
constexpr bool InRun(uint8_t code, CodeRun run) {
    return static_cast<uint32_t>(code) - run.first <= static_cast<uint32_t>(run.last - run.first);
}
}  // namespace detail

constexpr bool IsTextType(uint8_t code) {
    return detail::InRun(code, detail::kTextRun);
}
constexpr bool IsEightByteType(uint8_t code) {
    return detail::InRun(code, detail::kEightByteRun);
}

constexpr bool HasValues(uint8_t code) {
    return ValueClassOf(code) != ValueClass::kNone;
}

// Whether the values of a code are days or times of day, which the calendar shows.
constexpr bool HasCalendarValues(uint8_t code) {
    return ValueMeaningOf(code) == ValueMeaning::kDate || ValueMeaningOf(code) == ValueMeaning::kTime;
}

// The display width the reader reports for a definition of this type and width.
constexpr int32_t DisplayWidth(uint8_t code, int16_t width) {
    const FieldType* t = FindFieldType(code);
    if (t == nullptr) return width;
    if (width < t->smallestDisplayWidth) return t->smallestDisplayWidth;
    if (width > t->largestDisplayWidth) return t->largestDisplayWidth;
    return width;
}

// ---- The bytes a value takes -------------------------------------------------
// A field's area is its width; in the fixed layout each value is read from the
// start of its own area, in the packed layout right after the value before.

// The characters a text field of this width holds: its width, at most the text
// limit, none for a width of 0 or less.
constexpr uint32_t TextCharacterLimit(int16_t width) {
    if (width <= 0) return 0;
    return static_cast<uint32_t>(width) < kTextLimit ? static_cast<uint32_t>(width) : kTextLimit;
}

// The bytes of the area of a field: its width, none for a width of 0 or less.
constexpr uint32_t AreaBytes(int16_t width) {
    return width > 0 ? static_cast<uint32_t>(width) : 0;
}

// The bytes one value takes in the packed layout.  A present text of
// `textLength` characters takes them and the zero byte after them (or the byte
// dropped after a text that fills its limit), a missing one the one byte that
// stands in for it; a present eight-byte value takes 8 bytes, a missing one
// its area.
constexpr uint32_t PackedValueBytes(uint8_t code, int16_t width, bool present, uint32_t textLength) {
    switch (ValueClassOf(code)) {
        case ValueClass::kText:
            if (!present) return 1;
            return TextCharacterLimit(width) == 0 ? 0 : textLength + 1;
        case ValueClass::kEightByte:
            return present ? kEightByteValueSize : AreaBytes(width);
        case ValueClass::kNone:
            break;
    }
    return 0;
}

// The most bytes a value can take, present or not, from where it begins: in
// the packed layout, and in the fixed layout from the start of its area (which
// a value may run past).  A text takes its characters and, packed, one byte
// more; an eight-byte value its area, and at least its 8 bytes.
constexpr uint32_t MostValueBytes(uint8_t code, int16_t width, bool fixedLayout) {
    const uint32_t area = AreaBytes(width);
    switch (ValueClassOf(code)) {
        case ValueClass::kText: {
            const uint32_t characters = TextCharacterLimit(width);
            if (!fixedLayout) return characters + 1;
            return characters > 1 ? characters : 1;
        }
        case ValueClass::kEightByte:
            return area > kEightByteValueSize ? area : kEightByteValueSize;
        case ValueClass::kNone:
            break;
    }
    return 0;
}

}  // namespace sdb::format
