/*
 * Scans CSV bytes by hand and hands them over a row at a time. Next passes over empty lines and
 * gives a cell to ReadQuoted or ReadUnquoted, which stop on the byte that ends it without
 * consuming it, so that Next decides between another cell and the end of the row. All of them look
 * at the input through At, which calls Refill when data_ runs short. After a refusal the position
 * is left inside the row, so reading cannot resume.
 */
#include "csv_reader.h"

namespace sdb::tools::make {

namespace {

constexpr size_t kPieceSize = 64 * 1024;

}  // namespace

bool CsvReader::Refill(size_t ahead) {
    if (source_ == nullptr) return false;
    // The passed bytes go first, so that `ahead` counts from the start of buffer_ and memory stays
    // bounded.
    buffer_.erase(0, pos_);
    pos_ = 0;
    // A loop, since a source may return less than was asked for before its end.
    while (buffer_.size() <= ahead) {
        const size_t had = buffer_.size();
        buffer_.resize(had + kPieceSize);
        const size_t n = source_->Read(buffer_.data() + had, kPieceSize);
        buffer_.resize(had + n);
        if (n == 0) break;
    }
    // The view is taken again even at the end of the input: the resizing above may have moved the
    // bytes.
    data_ = buffer_;
    return ahead < buffer_.size();
}

void CsvReader::DropPrefix(std::string_view prefix) {
    for (size_t i = 0; i < prefix.size(); ++i) {
        // A short input gives -1, which equals no byte; a partial match leaves pos_ where it was.
        if (At(i) != static_cast<unsigned char>(prefix[i])) return;
    }
    pos_ += prefix.size();
}

bool CsvReader::AtLineEnd() {
    const int c = At(0);
    return c == '\n' || (c == '\r' && At(1) == '\n');
}

void CsvReader::SkipLineEnd() {
    // Call it only when AtLineEnd() holds: a CR is then known to have its LF, hence two bytes.
    pos_ += At(0) == '\r' ? 2 : 1;
    ++line_;
}

bool CsvReader::ReadQuoted(CsvCell* cell, Refusal* refusal) {
    ++pos_;  // the opening quote
    while (true) {
        const int c = At(0);
        if (c < 0) {
            *refusal = {cell->line, cell->column, "the quoted cell is not closed: the input ends inside it"};
            return false;
        }
        if (c == '"') {
            if (At(1) == '"') {
                cell->text += '"';
                pos_ += 2;
                continue;
            }
            ++pos_;  // the closing quote
            break;
        }
        if (c == '\n') ++line_;  // a line end inside quotes is the cell's own, CR LF or LF as it stands
        cell->text += static_cast<char>(c);
        ++pos_;
    }
    const int next = At(0);
    if (next >= 0 && next != ',' && !AtLineEnd()) {
        *refusal = {cell->line, cell->column,
                    "a closing quote must be followed by a comma or a line end (write a quote inside a "
                    "quoted cell as \"\")"};
        return false;
    }
    return true;
}

bool CsvReader::ReadUnquoted(CsvCell* cell, Refusal* refusal) {
    for (int c = At(0); c >= 0 && c != ',' && !AtLineEnd(); c = At(0)) {
        if (c == '"') {
            *refusal = {cell->line, cell->column,
                        "a double quote inside a cell that does not begin with one (quote the whole cell "
                        "and double the quote)"};
            return false;
        }
        cell->text += static_cast<char>(c);
        ++pos_;
    }
    return true;
}

CsvReader::Result CsvReader::Next(CsvRow* row, Refusal* refusal) {
    row->cells.clear();
    while (AtLineEnd()) SkipLineEnd();  // empty lines are no rows
    if (At(0) < 0) return Result::kEnd;
    row->line = line_;
    while (true) {
        CsvCell cell;
        // Noted before the cell is read, since line breaks inside quotes move line_ on.
        cell.line = line_;
        cell.column = row->cells.size() + 1;
        if (At(0) == '"') {
            cell.quoted = true;
            if (!ReadQuoted(&cell, refusal)) return Result::kRefused;
        } else if (!ReadUnquoted(&cell, refusal)) {
            return Result::kRefused;
        }
        row->endLine = cell.line;
        row->cells.push_back(std::move(cell));
        const int c = At(0);
        if (c < 0) return Result::kRow;
        if (c == ',') {
            ++pos_;  // another cell follows, if only an empty one at the end of the input
            continue;
        }
        SkipLineEnd();
        return Result::kRow;
    }
}

}  // namespace sdb::tools::make
