#include "batch_columns.h"

namespace sdb::sqlite {

BatchColumns::Column& BatchColumns::Of(uint32_t column) {
    if (column >= columns_.size()) columns_.resize(column + 1);
    return columns_[column];
}

std::string_view BatchColumns::Text(const SdbSession* session, uint32_t column, uint32_t row) {
    Column& c = Of(column);
    if (c.batch != batch_) {
        c.batch = batch_;
        // Room for the most the texts can decode to, so that the host
        // library writes them at once without counting them first.
        size_t room = 0;
        for (uint32_t r = 0; r < SdbSessionBatchSize(session); ++r) {
            room += SDB_MOST_UTF8_BYTES_PER_BYTE * SdbSessionBatchRecord(session, r)->values[column].length + 1;
        }
        if (c.bytes.size() < room) c.bytes.resize(room);
        const size_t size = SdbSessionBatchTexts(session, column, c.bytes.data(), c.bytes.size());
        c.starts.clear();
        for (size_t at = 0; at < size; at = c.bytes.find('\0', at) + 1) c.starts.push_back(static_cast<uint32_t>(at));
        c.starts.push_back(static_cast<uint32_t>(size));
    }
    if (row + 1 >= c.starts.size()) return {};
    return std::string_view(c.bytes).substr(c.starts[row], c.starts[row + 1] - c.starts[row] - 1);
}

int32_t BatchColumns::Calendar(const SdbSession* session, uint32_t column, uint32_t row) {
    Column& c = Of(column);
    if (c.batch != batch_) {
        c.batch = batch_;
        c.numbers.resize(SdbSessionBatchSize(session));
        c.numbers.resize(
            SdbSessionBatchCalendar(session, column, c.numbers.data(), static_cast<uint32_t>(c.numbers.size())));
    }
    return row < c.numbers.size() ? c.numbers[row] : 0;
}

}  // namespace sdb::sqlite
