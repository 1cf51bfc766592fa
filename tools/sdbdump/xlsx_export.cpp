// sdbdump --format xlsx through libxlsxwriter: a sheet per FILE, written into
// a temporary file beside OUT.xlsx and renamed into place only once every
// FILE is in it, so that OUT.xlsx is never there half-written.

#include <memory>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arguments.h"
#include "cell_text.h"
#include "columns.h"
#include "exit_status.h"
#include "output_file.h"
#include "progress.h"
#include "records.h"
#include "report.h"
#include "run.h"
#include "sdb/field_types.h"
#include "sdb/file_format.h"
#include "sdb/host/module_library.h"
#include "sdb/host/text.h"
#include "signal_note.h"
#include "xlsx_export.h"
#include "xlsx_module.h"

namespace sdb::tools::dump {

namespace {

// libxlsxwriter's calls as the module hands them (LoadXlsx).
const SdbdumpXlsxRoutines* xlsx = nullptr;

// libxlsxwriter loaded, through the module beside sdbdump (or in the
// installed library folder), once per process; false, with what went wrong
// in *why, when it cannot be.
bool LoadXlsx(std::string* why) {
    static std::unique_ptr<sdb::host::ModuleLibrary> module;
    if (xlsx != nullptr) return true;
    const std::string path = sdb::host::LibraryPathForProgram(SDBDUMP_XLSX_MODULE);
    std::string error;
    xlsx = sdb::host::LoadRoutines<SdbdumpXlsxRoutines>(path, "sdbdump_xlsx_routines", &module, &error);
    if (xlsx == nullptr) *why = error + " (--format xlsx needs it)";
    return xlsx != nullptr;
}

}  // namespace

namespace {

// A sheet holds a header row and every record of a file, a column for the
// position and every field.
static_assert(sdb::format::kMostRecords + 1 <= LXW_ROW_MAX);
static_assert(sdb::format::kMostFields + 1 <= LXW_COL_MAX);

constexpr double kFilterButtonWidth = 2;                 // the header's autofilter button, beside the name
constexpr double kLargestNumber = 9.99999999999999e307;  // the largest a spreadsheet holds

// The values a sheet cannot hold as what they are, and what they become.
enum class Odd { kEarlyDate, kUnshownDate, kUnshownTime, kOutOfRange };
constexpr size_t kOddKinds = 4;

std::string OddWords(Odd kind, uint64_t n) {
    switch (kind) {
        case Odd::kEarlyDate:
            return sdb::host::Counted(n, "date", "dates") +
                   " before 1900-01-01, which a spreadsheet's calendar lacks, as ISO 8601 text";
        case Odd::kUnshownDate:
            return sdb::host::Counted(n, "date", "dates") + " that no calendar shows, as hex text";
        case Odd::kUnshownTime:
            return sdb::host::Counted(n, "time", "times") + " outside a day (0 to 1), as hex text";
        case Odd::kOutOfRange:
            return sdb::host::Counted(n, "number", "numbers") +
                   " not finite or beyond a spreadsheet's 9.99999999999999E+307, as text";
    }
    return std::string();
}

sdb::tools::OutputTarget TargetOf(const Options& o) {
    return {o.sqliteOptions.output, o.sqliteOptions.force, o.files, "sdbdump"};
}

// The folder of a path, for libxlsxwriter's own scratch files (made and
// unlinked at once): beside the workbook, never the system's folder.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

// "yyyy-mm-dd" or "hh:mm:ss" as three numbers.
std::array<int, 3> Parts(const char* iso, bool date) {
    const std::string text(iso);
    if (date) {
        return {std::atoi(text.substr(0, 4).c_str()), std::atoi(text.substr(5, 2).c_str()),
                std::atoi(text.substr(8, 2).c_str())};
    }
    return {std::atoi(text.substr(0, 2).c_str()), std::atoi(text.substr(3, 2).c_str()),
            std::atoi(text.substr(6, 2).c_str())};
}

class Workbook {
  public:
    explicit Workbook(const Options& o) : o_(o) {}
    ~Workbook() { Discard(); }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    int Run();

  private:
    bool Begin();
    int AddFile(const std::string& file, const std::string& sheetName);
    bool WriteHeader(lxw_worksheet* sheet, const std::vector<Column>& columns, const SdbSession* session);
    bool WriteRecord(lxw_worksheet* sheet, lxw_row_t row, const SdbSession* session, const std::vector<Column>& columns,
                     const SdbRecord& record);
    bool WriteValue(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const SdbSession* session, const Column& column,
                    const SdbRecord& record);
    bool WriteText(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text, Odd kind) {
        ++odd_[static_cast<size_t>(kind)];
        return Check(xlsx->worksheet_write_string(sheet, row, col, text.c_str(), nullptr));
    }
    // The first failure is the one told.
    bool Check(lxw_error error) {
        if (error == LXW_NO_ERROR) return true;
        if (message_.empty()) {
            message_ = o_.sqliteOptions.output + ": " + xlsx->lxw_strerror(error);
            failure_ = error == LXW_ERROR_MEMORY_MALLOC_FAILED ? kExitMemory : kExitOutput;
        }
        return false;
    }
    int Interrupted();
    void Discard();

    const Options& o_;
    sdb::tools::SignalNote signals_;  // before the temporary file exists, so that no signal can leave it behind
    sdb::tools::OutputFile file_;
    lxw_workbook* workbook_ = nullptr;
    lxw_format* bold_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* time_ = nullptr;
    std::array<uint64_t, kOddKinds> odd_ = {};
    uint64_t records_ = 0;  // read so far, of every FILE
    bool damaged_ = false;  // a FILE read whole was damaged
    std::string tmpdir_;    // libxlsxwriter's scratch folder, for as long as the workbook
    std::string message_;
    int failure_ = kExitOutput;  // the status of message_
};

void Workbook::Discard() {
    if (workbook_ != nullptr) xlsx->lxw_workbook_free(workbook_);
    workbook_ = nullptr;
    file_.Abandon();
}

int Workbook::Interrupted() {
    Discard();
    sdb::tools::Tell(kTool,
                     "interrupted after " + sdb::host::Counted(records_, "record", "records") + "; nothing written");
    return sdb::tools::EndBySignal(signals_.received());
}

bool Workbook::Begin() {
    if (const std::optional<sdb::tools::OutputFailure> failed = file_.Begin(TargetOf(o_))) {
        message_ = failed->message;
        failure_ = failed->status;
        return false;
    }
    const std::string temp = file_.temporary();
    tmpdir_ = FolderOf(temp);
    lxw_workbook_options options = {};
    options.tmpdir = tmpdir_.data();
    workbook_ = xlsx->workbook_new_opt(temp.c_str(), &options);
    if (workbook_ == nullptr) {
        message_ = o_.sqliteOptions.output + ": cannot begin the workbook: out of memory";
        failure_ = kExitMemory;
        return false;
    }
    bold_ = xlsx->workbook_add_format(workbook_);
    date_ = xlsx->workbook_add_format(workbook_);
    time_ = xlsx->workbook_add_format(workbook_);
    std::string why;  // the options were checked (CompleteXlsx)
    const std::string& dateFormat = o_.format.cells.dateFormat;
    const std::string& timeFormat = o_.format.cells.timeFormat;
    const std::string dateCode =
        dateFormat.empty() ? "yyyy-mm-dd" : SpreadsheetFormat(dateFormat, CalendarKind::kDate, &why).value_or("");
    const std::string timeCode =
        timeFormat.empty() ? "hh:mm:ss" : SpreadsheetFormat(timeFormat, CalendarKind::kTime, &why).value_or("");
    xlsx->format_set_bold(bold_);
    xlsx->format_set_num_format(date_, dateCode.c_str());
    xlsx->format_set_num_format(time_, timeCode.c_str());
    return true;
}

bool Workbook::WriteHeader(lxw_worksheet* sheet, const std::vector<Column>& columns, const SdbSession* session) {
    const bool rawText = SdbSessionEncoding(session) == SDB_ENCODING_RAW;
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto col = static_cast<lxw_col_t>(i);
        const double width = static_cast<double>(ColumnWidth(columns[i], o_.format.cells, rawText));
        if (!Check(xlsx->worksheet_write_string(sheet, 0, col, columns[i].name.c_str(), bold_)) ||
            !Check(xlsx->worksheet_set_column(sheet, col, col, width + kFilterButtonWidth, nullptr))) {
            return false;
        }
    }
    xlsx->worksheet_freeze_panes(sheet, 1, 0);
    return true;
}

bool Workbook::WriteValue(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const SdbSession* session,
                          const Column& c, const SdbRecord& record) {
    if (c.field == nullptr) return Check(xlsx->worksheet_write_number(sheet, row, col, record.position, nullptr));
    const SdbValue& v = record.values[c.field->valueIndex];
    if (v.bytes == nullptr) return true;  // an empty cell
    const sdb::format::ValueMeaning meaning = sdb::format::ValueMeaningOf(c.field->type);
    if (meaning == sdb::format::ValueMeaning::kText) {
        const std::string text = CellText(session, c, record, o_.format.cells).value_or("");
        return Check(xlsx->worksheet_write_string(sheet, row, col, text.c_str(), nullptr));
    }
    const double number = SdbValueDouble(v.bytes);
    char iso[SDB_FORMATTED_VALUE_SIZE];
    if (meaning == sdb::format::ValueMeaning::kDate) {
        if (SdbFormatDate(number, SdbSessionDateBase(session), iso) == 0) {
            return WriteText(sheet, row, col, CellText(session, c, record, {}).value_or(""), Odd::kUnshownDate);
        }
        const std::array<int, 3> ymd = Parts(iso, true);
        if (ymd[0] < 1900) return WriteText(sheet, row, col, iso, Odd::kEarlyDate);
        lxw_datetime day = {ymd[0], ymd[1], ymd[2], 0, 0, 0};
        return Check(xlsx->worksheet_write_datetime(sheet, row, col, &day, date_));
    }
    if (meaning == sdb::format::ValueMeaning::kTime) {
        if (SdbFormatTime(number, iso) == 0) {
            return WriteText(sheet, row, col, CellText(session, c, record, {}).value_or(""), Odd::kUnshownTime);
        }
        const std::array<int, 3> hms = Parts(iso, false);
        lxw_datetime time = {0, 0, 0, hms[0], hms[1], static_cast<double>(hms[2])};
        return Check(xlsx->worksheet_write_datetime(sheet, row, col, &time, time_));
    }
    if (!(std::fabs(number) <= kLargestNumber)) {
        return WriteText(sheet, row, col, CellText(session, c, record, {}).value_or(""), Odd::kOutOfRange);
    }
    return Check(xlsx->worksheet_write_number(sheet, row, col, number, nullptr));
}

bool Workbook::WriteRecord(lxw_worksheet* sheet, lxw_row_t row, const SdbSession* session,
                           const std::vector<Column>& columns, const SdbRecord& record) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!WriteValue(sheet, row, static_cast<lxw_col_t>(i), session, columns[i], record)) return false;
    }
    return true;
}

// FILE as a sheet: kExitOk, kExitDamaged for a truncated FILE whose sheet
// holds what was read (--keep-partial), or the status that ends the run
// (told); kExitOk too when a signal came, which the caller asks.
int Workbook::AddFile(const std::string& file, const std::string& sheetName) {
    int status = kExitOk;
    const ExportSource source = OpenExportSource(o_, file, "a sheet", &status);
    if (source.session == nullptr) return status;
    SdbSession* session = source.session;
    const std::vector<Column>* columns = &source.columns;
    lxw_worksheet* sheet = xlsx->workbook_add_worksheet(workbook_, sheetName.c_str());
    if (sheet == nullptr || !WriteHeader(sheet, *columns, session)) {
        if (message_.empty()) message_ = o_.sqliteOptions.output + ": cannot add the sheet '" + sheetName + "'";
        Error(message_);
        SdbSessionClose(session);
        return failure_;
    }
    const uint32_t announced = SdbSessionAnnouncedRecords(session);
    Progress progress(o_.limit ? std::min(*o_.limit, announced) : announced);
    lxw_row_t row = 1;
    bool written = true;
    const uint64_t before = records_;
    const std::array<uint64_t, kOddKinds> oddBefore = odd_;
    ReadRecords(session, o_.limit, [&](uint32_t batch, uint32_t read) {
        for (uint32_t i = 0; i < batch && written; ++i) {
            written = WriteRecord(sheet, row++, session, *columns, *SdbSessionBatchRecord(session, i));
        }
        records_ = before + read;
        progress.Update(read);
        return written && signals_.received() == 0;
    });
    progress.Clear();
    if (!written || signals_.received() != 0) {
        if (!written) Error(message_);
        SdbSessionClose(session);
        return written ? kExitOk : failure_;
    }
    xlsx->worksheet_autofilter(sheet, 0, 0, row - 1, static_cast<lxw_col_t>(columns->size() - 1));
    const uint32_t read = SdbSessionRecordsRead(session);
    bool damagedHere = false;
    switch (SdbSessionStatus(session)) {
        case SDB_STATUS_READ_ERROR:
        case SDB_STATUS_NO_MEMORY:
            status = Ending(session, file, "; nothing written");
            break;
        case SDB_STATUS_TRUNCATED:
            if (o_.sqliteOptions.keepPartial) {
                status = Ending(session, file,
                                "; its sheet holds the " + sdb::host::Counted(read, "record", "records") + " read");
            } else {
                Error(file + ": " + StatusMessage(session) +
                      "; nothing written (--keep-partial exports the records read)");
                TellDamage(session, file);
                status = kExitDamaged;
            }
            break;
        default:
            // A damaged file's sheet holds its records as read; the workbook ends with 5.
            damagedHere = Ending(session, file) == kExitDamaged;
            damaged_ = damagedHere || damaged_;
            break;
    }
    const bool kept = status == kExitOk || (status == kExitDamaged && o_.sqliteOptions.keepPartial);
    NoteRead(o_, session, file, kept ? row - 1 : 0, damagedHere ? kExitDamaged : status);
    SdbSessionClose(session);
    if (status == kExitOk || (status == kExitDamaged && o_.sqliteOptions.keepPartial)) {
        for (size_t k = 0; k < kOddKinds; ++k) {
            if (odd_[k] > oddBefore[k]) Warning(file + ": " + OddWords(static_cast<Odd>(k), odd_[k] - oddBefore[k]));
        }
    }
    return status;
}

int Workbook::Run() {
    if (const std::optional<sdb::tools::OutputFailure> refused = sdb::tools::CheckOutputTarget(TargetOf(o_))) {
        Error(refused->message);
        return refused->status;
    }
    if (!Begin()) {
        Error(message_);
        return failure_;
    }
    const std::vector<std::string> names = SheetNames(o_.files);
    int status = kExitOk;
    for (size_t i = 0; i < o_.files.size(); ++i) {
        const int added = AddFile(o_.files[i], names[i]);
        if (signals_.received() != 0) return Interrupted();
        if (added == kExitDamaged && o_.sqliteOptions.keepPartial) {
            status = added;
        } else if (added != kExitOk) {
            return added;  // the temporary file goes with the workbook
        }
    }
    const lxw_error closed = xlsx->workbook_close(workbook_);  // frees the workbook, whatever it returns
    workbook_ = nullptr;
    if (signals_.received() != 0) return Interrupted();
    // libxlsxwriter writes its parts into scratch files without looking at
    // what the writes return: a part cut by the file size limit would be
    // zipped as it is.
    if (closed != LXW_NO_ERROR || signals_.fileSizeExceeded()) {
        Error(o_.sqliteOptions.output + ": cannot write the workbook: " +
              (closed != LXW_NO_ERROR ? xlsx->lxw_strerror(closed) : "the file size limit was reached"));
        return closed == LXW_ERROR_MEMORY_MALLOC_FAILED ? kExitMemory : kExitOutput;
    }
    if (const std::optional<sdb::tools::OutputFailure> placed = file_.Publish()) {
        Error(placed->message);
        return placed->status;
    }
    return damaged_ ? kExitDamaged : status;
}

}  // namespace

int ExportXlsx(const Options& options) {
    std::string why;
    if (!LoadXlsx(&why)) {
        Error(why);
        return kExitOutput;
    }
    Workbook workbook(options);
    return workbook.Run();
}

}  // namespace sdb::tools::dump
