#include "csv_reader.h"

namespace sdb::tools::make {

bool CsvReader::AtLineEnd() const {
    if (pos_ >= data_.size()) return false;
    if (data_[pos_] == '\n') return true;
    return data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n';
}

void CsvReader::SkipLineEnd() {
    pos_ += data_[pos_] == '\r' ? 2 : 1;
    ++line_;
}

bool CsvReader::ReadQuoted(CsvCell* cell, Refusal* refusal) {
    ++pos_;  // the opening quote
    while (true) {
        if (pos_ >= data_.size()) {
            *refusal = {cell->line, cell->column, "the quoted cell is not closed: the input ends inside it"};
            return false;
        }
        const char c = data_[pos_];
        if (c == '"') {
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '"') {
                cell->text += '"';
                pos_ += 2;
                continue;
            }
            ++pos_;  // the closing quote
            break;
        }
        if (c == '\n') ++line_;  // a line end inside quotes is the cell's own, CR LF or LF as it stands
        cell->text += c;
        ++pos_;
    }
    if (pos_ < data_.size() && data_[pos_] != ',' && !AtLineEnd()) {
        *refusal = {cell->line, cell->column,
                    "a closing quote must be followed by a comma or a line end (write a quote inside a "
                    "quoted cell as \"\")"};
        return false;
    }
    return true;
}

bool CsvReader::ReadUnquoted(CsvCell* cell, Refusal* refusal) {
    while (pos_ < data_.size() && data_[pos_] != ',' && !AtLineEnd()) {
        if (data_[pos_] == '"') {
            *refusal = {cell->line, cell->column,
                        "a double quote inside a cell that does not begin with one (quote the whole cell "
                        "and double the quote)"};
            return false;
        }
        cell->text += data_[pos_];
        ++pos_;
    }
    return true;
}

CsvReader::Result CsvReader::Next(CsvRow* row, Refusal* refusal) {
    row->cells.clear();
    if (pos_ >= data_.size()) return Result::kEnd;
    row->line = line_;
    while (true) {
        CsvCell cell;
        cell.line = line_;
        cell.column = row->cells.size() + 1;
        if (pos_ < data_.size() && data_[pos_] == '"') {
            cell.quoted = true;
            if (!ReadQuoted(&cell, refusal)) return Result::kRefused;
        } else if (!ReadUnquoted(&cell, refusal)) {
            return Result::kRefused;
        }
        row->endLine = cell.line;
        row->cells.push_back(std::move(cell));
        if (pos_ >= data_.size()) return Result::kRow;
        if (data_[pos_] == ',') {
            ++pos_;  // another cell follows, if only an empty one at the end of the input
            continue;
        }
        SkipLineEnd();
        return Result::kRow;
    }
}

}  // namespace sdb::tools::make
