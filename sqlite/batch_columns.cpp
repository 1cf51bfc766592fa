/*
 * Copies chosen columns of a session's batch into buffers that are reused for the next one. Make
 * fills them; Text and Calendar then look up rows without the session. Texts lie end to end in one
 * string, with starts marking each beginning.
 */
#include "batch_columns.h"

namespace sdb::sqlite {

void BatchColumns::Make(const SdbSession* session, const std::vector<MadeColumn>& columns) {
    for (const MadeColumn& made : columns) {
        if (made.column >= columns_.size()) columns_.resize(made.column + 1);
        Column& c = columns_[made.column];
        if (made.text) {
            MakeText(session, made.column, &c);
        } else {
            c.numbers.resize(SdbSessionBatchSize(session));
            // Sized for the whole batch first, then cut to the count delivered, so Calendar
            // answers 0 for rows beyond it.
            c.numbers.resize(SdbSessionBatchCalendar(session, made.column, c.numbers.data(),
                                                     static_cast<uint32_t>(c.numbers.size())));
        }
    }
}

void BatchColumns::MakeText(const SdbSession* session, uint32_t column, Column* c) {
    // Room for the most the texts can decode to, so that the host library
    // writes them at once without counting them first.
    size_t room = 0;
    for (uint32_t r = 0; r < SdbSessionBatchSize(session); ++r) {
        room += SDB_MOST_UTF8_BYTES_PER_BYTE * SdbSessionBatchRecord(session, r)->values[column].length + 1;
    }
    // The buffer only grows; bytes past size may be left from an earlier batch and are not read.
    if (c->bytes.size() < room) c->bytes.resize(room);
    const size_t size = SdbSessionBatchTexts(session, column, c->bytes.data(), c->bytes.size());
    c->starts.clear();
    // The texts "ab", "" and "c" take 6 bytes and give starts 0, 3 and 4, then the end mark 6.
    for (size_t at = 0; at < size; at = c->bytes.find('\0', at) + 1) c->starts.push_back(static_cast<uint32_t>(at));
    c->starts.push_back(static_cast<uint32_t>(size));
}

std::string_view BatchColumns::Text(uint32_t column, uint32_t row) const {
    if (column >= columns_.size()) return {};
    const Column& c = columns_[column];
    // The last entry of starts is the end mark and not a row, hence row + 1.
    if (row + 1 >= c.starts.size()) return {};
    return std::string_view(c.bytes).substr(c.starts[row], c.starts[row + 1] - c.starts[row] - 1);
}

int32_t BatchColumns::Calendar(uint32_t column, uint32_t row) const {
    if (column >= columns_.size()) return 0;
    const Column& c = columns_[column];
    return row < c.numbers.size() ? c.numbers[row] : 0;
}

}  // namespace sdb::sqlite
