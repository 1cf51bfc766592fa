// Where sdbdump writes its data, and the record formats.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sdb/host/session.h"

namespace sdbdump {

// stdout, with its first write error kept.
class Output {
  public:
    explicit Output(std::FILE* file) : file_(file) {}
    void Write(const std::string& text);
    void Line(const std::string& text) { Write(text + "\n"); }
    // Flushes; false when anything written so far did not reach the file.
    bool Finish();
    bool failed() const { return failed_ || std::ferror(file_) != 0; }

  private:
    std::FILE* file_;
    bool failed_ = false;
};

enum class Format { kTable, kCsv, kJsonl };

struct FormatOptions {
    Format format = Format::kTable;
    bool header = true;
    char delimiter = ',';
    std::string nullText;
    bool raw = false;        // 8-byte values in hex
    bool positions = false;  // the record's position as the first column
};

// One column per field that has values, in field order.
struct Column {
    const SdbField* field;
    std::string name;  // UTF-8
};

class RecordPrinter {
  public:
    RecordPrinter(const SdbSession* session, const FormatOptions& options, Output* out);
    void Header();
    void Record(const SdbRecord& record);

  private:
    std::string Cell(const Column& column, const SdbValue& value, bool* missing) const;
    void TableRecord(const SdbRecord& record);
    void CsvRecord(const SdbRecord& record);
    void JsonRecord(const SdbRecord& record);

    const SdbSession* session_;
    FormatOptions options_;
    Output* out_;
    std::vector<Column> columns_;
    std::vector<size_t> widths_;         // table: the width of each column, in characters
    std::vector<std::string> jsonKeys_;  // jsonl: the key of each column, unique, escaped
    size_t positionWidth_ = 10;
};

// The schema as text: the file, the encoding, and one row per field.
void PrintSchema(const SdbSession* session, const std::string& fileName, Output* out);

// Helpers the formats share (and the tests of sdbdump look at through the output).
std::string CsvQuoted(const std::string& text, char delimiter, bool forceQuotes);
std::string JsonString(const std::string& utf8, bool bytesAsCodePoints);
size_t DisplayLength(const std::string& text, bool raw);

}  // namespace sdbdump
