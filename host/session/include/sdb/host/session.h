/*
 * sdbhost: the reference host's session over one database file.
 *
 * A session loads the filter library, gives it a file-backed HostIo and the
 * eight output routines it calls, and turns what the routines receive into a
 * schema (one SdbField per field description) and records (one SdbValue per
 * field that carries values).  Records are pulled: every read runs
 * VwStreamRead, and the session's record break asks the filter to stop once
 * the batch it was asked for is full.
 *
 * The API is plain C so that every host program of the project (sdbdump, an
 * export, a scripting binding) can share it.  All text the session hands out
 * is zero-terminated; names and text values are the file's bytes as they
 * stand, and SdbSessionDecodeText turns them into UTF-8.
 *
 * NULL arguments, one rule for every function:
 *  - A NULL session stands for an empty one that has read nothing: no
 *    fields, no records, a file of 0 bytes.  SdbSessionClose does nothing; a
 *    count, size, flag or number is 0; a lookup (SdbSessionField,
 *    SdbSessionColumnName, SdbSessionBatchRecord) and SdbSessionReadAt give
 *    NULL; SdbSessionReadBatch reads nothing (0), and so does
 *    SdbSessionReadColumns (SDB_OK, 0 records); SdbSessionFindRecord finds
 *    nothing (0, both neighbours UINT32_MAX); SdbSessionStatus is
 *    SDB_STATUS_READY and SdbSessionEncoding SDB_ENCODING_CP437 (each enum's
 *    0); SdbSessionFormatValue gives -1, as for a missing value; text written
 *    for the caller is empty.
 *  - A NULL output buffer has no room: nothing is written into it, and a
 *    function that reports the size it needs still does.
 *  - The outputs that say they may be NULL (error, before, after) are then
 *    left out.
 *  - Any other NULL argument (a path, the place for a session, bytes with a
 *    length above 0, a field, a value, options to fill in) makes the call do
 *    nothing and answer as for a NULL session; SdbSessionOpen answers
 *    SDB_ERROR_ARGUMENT.  SdbSessionOpen takes NULL options as the defaults.
 *
 * Threads: a session is used from one thread at a time, but for
 * SdbSessionFileBytes, which another thread may call while the session reads
 * (a digest of the file beside the reading): it copies under the file's own
 * lock and changes nothing a read uses; and SdbSessionDecodeText and
 * SdbSessionFormatValue, which other threads may call while the session reads
 * (values formatted beside the reading).  The filter's buffer size is a
 * process-wide host option that every open sets (or clears) just before the
 * filter makes its stream; the library makes one stream at a time, so that
 * sessions may be opened on several threads at once.
 *
 * An encoding found from the file's text (SDB_ENCODING_AUTO) is found on a
 * thread of the session's own while the open goes on and the records are
 * read: a call that needs it (a column name, a decoded text, the choice, the
 * U+FFFD count) waits for it the first time.  SdbSessionReadBatch does not.
 */
#ifndef SDB_HOST_SESSION_H
#define SDB_HOST_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "sdb/host_abi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SdbSession SdbSession;

/* Results of SdbSessionOpen and of the reading functions. */
typedef enum SdbResult {
    SDB_OK = 0,
    SDB_ERROR_ARGUMENT = 1, /* a bad argument or an encoding the platform cannot convert */
    SDB_ERROR_FILE = 2,     /* the file cannot be opened or read */
    SDB_ERROR_FILTER = 3,   /* the filter cannot be loaded, lacks an entry point, or would not start */
    SDB_ERROR_MEMORY = 4,   /* the host, or the filter for its instance or stream, ran out of memory */
    SDB_ERROR_FORMAT = 5    /* the file cannot be a database (SdbSessionOpen says why) */
} SdbResult;

/* The code pages text values and names are decoded from: single-byte ones,
 * and the double-byte pages 932, 936, 949 and 950.  0 to 4 keep their
 * values; the rest follow in the order of SdbEncodingAt. */
typedef enum SdbEncoding {
    SDB_ENCODING_CP437 = 0, /* the default */
    SDB_ENCODING_CP850 = 1,
    SDB_ENCODING_CP1252 = 2,
    SDB_ENCODING_LATIN1 = 3, /* ISO-8859-1 */
    SDB_ENCODING_RAW = 4,    /* the bytes as they are */
    SDB_ENCODING_CP737 = 5,
    SDB_ENCODING_CP775 = 6,
    SDB_ENCODING_CP852 = 7,
    SDB_ENCODING_CP855 = 8,
    SDB_ENCODING_CP857 = 9,
    SDB_ENCODING_CP860 = 10,
    SDB_ENCODING_CP861 = 11,
    SDB_ENCODING_CP862 = 12,
    SDB_ENCODING_CP863 = 13,
    SDB_ENCODING_CP864 = 14,
    SDB_ENCODING_CP865 = 15,
    SDB_ENCODING_CP866 = 16,
    SDB_ENCODING_CP869 = 17,
    SDB_ENCODING_CP874 = 18,
    SDB_ENCODING_CP1250 = 19,
    SDB_ENCODING_CP1251 = 20,
    SDB_ENCODING_CP1253 = 21,
    SDB_ENCODING_CP1254 = 22,
    SDB_ENCODING_CP1255 = 23,
    SDB_ENCODING_CP1256 = 24,
    SDB_ENCODING_CP1257 = 25,
    SDB_ENCODING_CP1258 = 26,
    SDB_ENCODING_ISO8859_2 = 27,
    SDB_ENCODING_ISO8859_3 = 28,
    SDB_ENCODING_ISO8859_4 = 29,
    SDB_ENCODING_ISO8859_5 = 30,
    SDB_ENCODING_ISO8859_6 = 31,
    SDB_ENCODING_ISO8859_7 = 32,
    SDB_ENCODING_ISO8859_8 = 33,
    SDB_ENCODING_ISO8859_9 = 34,
    SDB_ENCODING_ISO8859_10 = 35,
    SDB_ENCODING_ISO8859_11 = 36,
    SDB_ENCODING_ISO8859_13 = 37,
    SDB_ENCODING_ISO8859_14 = 38,
    SDB_ENCODING_ISO8859_15 = 39,
    SDB_ENCODING_ISO8859_16 = 40,
    SDB_ENCODING_KOI8_R = 41,
    SDB_ENCODING_KOI8_U = 42,
    SDB_ENCODING_MAC_ROMAN = 43,
    SDB_ENCODING_CP932 = 44,
    SDB_ENCODING_CP936 = 45,
    SDB_ENCODING_CP949 = 46,
    SDB_ENCODING_CP950 = 47,
    /* Not an encoding but the choice of one: the session chooses from the
     * file's own text (SdbSessionEncodingChoice).  SdbEncodingFromName takes
     * "auto" for it. */
    SDB_ENCODING_AUTO = -1
} SdbEncoding;

/* Receives one line (no line end) per output routine call, per entry point
 * call and per entry point return, while the session is traced. */
typedef void (*SdbTraceFn)(void* context, const char* line);

/* The largest input buffer the filter takes, in kilobytes: it forms
 * kilobytes times 1024 in 32 bits. */
#define SDB_BUFFER_KB_MAX 4194303

typedef struct SdbSessionOptions {
    /* The filter library (UTF-8); NULL: the filter beside the running executable, or,
     * for a program that uses the shared host library (libsdbhost.so,
     * sdbhost.dll), the filter beside that library. */
    const char* filterPath;
    /* The filter's input buffer in kilobytes (host option 111), 1 to
     * SDB_BUFFER_KB_MAX; below 0: the option is left unset, and the filter
     * takes its own default.  0 or more than SDB_BUFFER_KB_MAX: the open
     * fails with SDB_ERROR_ARGUMENT. */
    int64_t bufferKb;
    /* The code page of the file's text and names; SDB_ENCODING_AUTO (the
     * default): the one its own bytes fit best. */
    SdbEncoding encoding;
    SdbTraceFn trace; /* NULL: no trace */
    void* traceContext;
} SdbSessionOptions;

/* Defaults: filter beside the executable, option 111 unset, the encoding
 * chosen from the file (SDB_ENCODING_AUTO), no trace. */
void SdbSessionOptionsInit(SdbSessionOptions* options);

/* What a field description says, together with the definition's own type
 * byte and width, which the session reads from the file: the words of the
 * FieldInfoRecord cannot tell a field of a code outside the field types
 * (SdbTypeAt; such a field never gets a value) from the field before it. */
typedef struct SdbField {
    char name[41]; /* the name bytes as reported, zero-terminated */
    uint32_t nameLength;
    uint8_t type;         /* the definition's type code */
    int16_t width;        /* the definition's width (signed) */
    int32_t displayWidth; /* as reported */
    int32_t valueIndex;   /* index into SdbRecord.values, or -1: the field never has a value */
    FieldInfoRecord info; /* every word as OutFieldInfo delivered it */
} SdbField;

/* One value of a record.  bytes is NULL when the record has no value for the
 * field; otherwise the text's bytes (length of them, a zero byte after) or
 * the 8 bytes in file order. */
typedef struct SdbValue {
    const uint8_t* bytes;
    uint32_t length;
} SdbValue;

typedef struct SdbRecord {
    uint32_t position;   /* from the record break: reads the record again */
    uint32_t valueCount; /* SdbSessionValueFieldCount of the session */
    const SdbValue* values;
} SdbRecord;

/* Where sequential reading stands. */
typedef enum SdbStatus {
    SDB_STATUS_READY = 0,      /* nothing read yet */
    SDB_STATUS_STOPPED = 1,    /* the last read stopped after a record; more may follow */
    SDB_STATUS_COMPLETE = 2,   /* every record the header announces has been read */
    SDB_STATUS_TRUNCATED = 3,  /* the data ends before the header's record count or inside the last record */
    SDB_STATUS_READ_ERROR = 4, /* the file could not be read */
    SDB_STATUS_NO_MEMORY = 5   /* the host ran out of memory while reading */
} SdbStatus;

/* Opens path (UTF-8; on Windows opened by its wide form, so that a name in
 * any script can be given) and reads its field descriptions (VwStreamOpen,
 * VwStreamSection).  On failure *session is NULL and error (when not NULL)
 * holds a message of at most errorSize - 1 bytes.
 *
 * SDB_ERROR_MEMORY when the filter cannot allocate its instance or its input
 * stream (a large bufferKb); the message says "out of memory: ...".
 *
 * The path SDB_STANDARD_INPUT ("-") is standard input.  An input that is not a regular file
 * (standard input, a pipe, a FIFO) is read to its end first, into a private
 * temporary file in the temporary folder that the system removes when the
 * session closes or the process ends; the session reads that copy.
 *
 * Before the filter sees the file, the session checks that it can be a
 * database: it is at least a header long (2104 bytes), its field definitions
 * end at or before its first block, and its first block lies inside the file
 * or right at its end (a database without records).  A file that fails gives
 * SDB_ERROR_FORMAT and the message "not a Smart DataBase file: REASON"; the
 * message names no file (a tool puts "FILE: " in front).  The filter itself
 * tests nothing, so nothing else about the file is refused. */
#define SDB_STANDARD_INPUT "-"
SdbResult SdbSessionOpen(const char* path, const SdbSessionOptions* options, SdbSession** session, char* error,
                         size_t errorSize);

/* VwStreamClose, VwLocalDown, VwFreeProc, and everything the session holds.
 * NULL is accepted. */
void SdbSessionClose(SdbSession* session);

/* A further session over the file `session` opened: the same open file (or
 * the same private copy of an input read whole first), never its name again,
 * so a file replaced or deleted after the first open is still read as it was
 * opened.  It loads the filter and reads the field descriptions as
 * SdbSessionOpen does, with its own options (NULL: the defaults), reads from
 * the first record on and keeps its own place; the sessions may be used from
 * different threads and closed in any order (the file is released with the
 * last).  SDB_ERROR_ARGUMENT for a NULL session. */
SdbResult SdbSessionOpenSibling(SdbSession* session, const SdbSessionOptions* options, SdbSession** sibling,
                                char* error, size_t errorSize);

/* The schema. */
uint32_t SdbSessionFieldCount(const SdbSession* session);
const SdbField* SdbSessionField(const SdbSession* session, uint32_t index); /* NULL past the end */
/* The name of the column of the positions, in every output. */
#define SDB_POSITION_COLUMN "_position"

/* The column name of field fieldIndex, UTF-8: the one naming rule of every
 * output of the project (table, csv, jsonl, sqlite, Python).  The field's
 * name decoded with the session's encoding (raw: each byte from 0x80 up read
 * as the code point of its value); a field with an empty name is "field_N",
 * N its 1-based field number.  Names are unique across the file's fields
 * and never equal to SDB_POSITION_COLUMN, both compared without regard to the
 * case of ASCII letters: a field whose name an earlier field already has, or
 * that is SDB_POSITION_COLUMN, gets "_2", "_3", ... after it, the first that
 * neither an earlier column nor any field's own name takes.  NULL past the
 * end. */
const char* SdbSessionColumnName(const SdbSession* session, uint32_t fieldIndex);
/* The number of fields whose type code (one of SdbTypeAt) gives them values. */
uint32_t SdbSessionValueFieldCount(const SdbSession* session);
/* What a type code means: "text", "long text", "number", "date", "time", or
 * "no value" for every other code. */
const char* SdbTypeMeaning(uint8_t type);

/* What the values of a type stand for. */
typedef enum SdbValueMeaning {
    SDB_MEANING_NONE = 0, /* the type has no values */
    SDB_MEANING_TEXT = 1,
    SDB_MEANING_NUMBER = 2,
    SDB_MEANING_DATE = 3, /* days since the date base (SdbFormatDate) */
    SDB_MEANING_TIME = 4  /* the fraction of a day (SdbFormatTime) */
} SdbValueMeaning;

/* One field type: its code, the word sdbmake's header cells name it by
 * ("longtext"), SdbTypeMeaning of its code ("long text") and what its values
 * stand for. */
typedef struct SdbTypeInfo {
    uint8_t code;
    const char* word;
    const char* meaning;
    SdbValueMeaning valueMeaning;
} SdbTypeInfo;

/* The field types whose fields have values, by ascending code: SdbTypeCount
 * of them, SdbTypeAt(0) to SdbTypeAt(SdbTypeCount() - 1); NULL past the end.
 * A field of any other code never has a value. */
uint32_t SdbTypeCount(void);
const SdbTypeInfo* SdbTypeAt(uint32_t index);

/* What the header and the open say. */
/* The most records a file holds: the header counts them in 16 bits. */
#define SDB_MOST_RECORDS 65535

uint32_t SdbSessionAnnouncedRecords(const SdbSession* session); /* header word 0x810, at most SDB_MOST_RECORDS */
int32_t SdbSessionFixedLayout(const SdbSession* session);       /* header byte 0x822 nonzero */
int64_t SdbSessionFileSize(const SdbSession* session);
/* Copies up to count bytes of the file from offset into out, as the session
 * holds it (the copy of an input read whole first), not through the filter;
 * answers how many it copied: fewer where the file ends, 0 past its end, -1
 * when the file cannot be read or an argument is NULL or negative. */
int64_t SdbSessionFileBytes(SdbSession* session, int64_t offset, uint8_t* out, size_t count);
int32_t SdbSessionDateBase(const SdbSession* session);     /* Julian day of day 0, from OutDateBase */
SdbEncoding SdbSessionEncoding(const SdbSession* session); /* the one the session decodes with */

/* Sequential reading.  Reads up to maxRecords (at least 1) further records
 * into the session's batch and returns how many it read.  It returns 0
 * exactly when reading has ended (SdbSessionStatus then says how), and only
 * then, so that
 *
 *     while ((n = SdbSessionReadBatch(session, 256)) > 0) { ... n records ... }
 *
 * reads every record, whatever the file.  The batch is valid until the next
 * read. */
uint32_t SdbSessionReadBatch(SdbSession* session, uint32_t maxRecords);
const SdbRecord* SdbSessionBatchRecord(const SdbSession* session, uint32_t index); /* NULL past the batch */

SdbStatus SdbSessionStatus(const SdbSession* session);
uint32_t SdbSessionRecordsRead(const SdbSession* session); /* by sequential reading */

/* What went wrong when reading ended other than complete, for a person:
 * "the data ends before the 3 records the header announces; 1 record read",
 * "the data ends inside the last record (record 3)", "the file could not be
 * read; 2 records read", "out of memory; 0 records read"; the empty text
 * while reading goes on and when it is complete.  It names no file.  Writes
 * at most outSize - 1 bytes and a zero byte and returns the length of the
 * whole text, as snprintf does. */
size_t SdbSessionStatusMessage(const SdbSession* session, char* out, size_t outSize);

/* Whether a record begins at position, as the record breaks of sequential
 * reading report positions: 1 when one does (*before and *after are then
 * position itself); 0 when none does, with *before and *after the nearest
 * record positions below and above it (UINT32_MAX where there is none); -1
 * when the positions cannot be learned (the file cannot be read, no
 * memory).  before and after may be NULL.  The first call reads every
 * record position once, through an instance of the filter of its own that
 * the trace does not show and that leaves host option 111 as it finds it;
 * later calls look them up. */
int32_t SdbSessionFindRecord(SdbSession* session, uint32_t position, uint32_t* before, uint32_t* after);

/* Reads the record at a position where a record begins (SdbSessionFindRecord
 * gives 1 for it) with VwStreamReadRecord into a batch of its own, then hands
 * the filter back the reading position it had, so that sequential reading
 * goes on where it stood.  NULL for any other position, and when the record
 * cannot be read (no memory, a failed read). */
const SdbRecord* SdbSessionReadAt(SdbSession* session, uint32_t position);

/* Reading a file in ranges: sessions over one file (SdbSessionOpenSibling)
 * each read a range of its records sequentially, and the first takes on
 * each later range's reading in turn, so that it ends as one sequential
 * read of every record would: the same records, status, records read and
 * damage entries.
 *
 * Where sequential reading goes on: the record whose data begins at
 * position, its block ending at blockEnd (where the chain goes on after it),
 * after index records, the block chain standing at chain after the record
 * before it (the first block offset for the first record: the blocks of kind
 * 0x80 or 0x40 from chain to the record's block are passed over before it). */
typedef struct SdbRecordStart {
    uint32_t position;
    uint32_t blockEnd;
    uint32_t index;
    uint32_t chain;
} SdbRecordStart;

/* Where the session's sequential reading goes on: 1 with *start filled while
 * it can go on (SDB_STATUS_READY or SDB_STATUS_STOPPED), else 0. */
int32_t SdbSessionReadingAt(SdbSession* session, SdbRecordStart* start);

/* The starts of the records step, 2 step, 3 step, ... records after `from`,
 * at most `most` of them, into starts; returns how many.  They are found by
 * following the block chain in the file's own bytes (read in large pieces,
 * not through the filter, at positions of the call's own as
 * SdbSessionFileBytes reads) as far as every block up to the end of a
 * record's block lies whole in the file, and for records before the
 * header's record count.  It changes nothing a read uses: a session that
 * another thread reads may be asked. */
uint32_t SdbSessionWalkRecords(SdbSession* session, const SdbRecordStart* from, uint32_t step, SdbRecordStart* starts,
                               uint32_t most);

/* Sets a session whose reading can go on (SDB_STATUS_READY or
 * SDB_STATUS_STOPPED) to read on at *start, its batch emptied: the filter's reading position names that record (through
 * VwGetData and VwSetData, and VwStreamSeek to the record), SdbSessionRecordsRead
 * counts from start->index, and the damage checks follow the chain from
 * start->chain and number records from start->index + 1; what a later SdbSessionJoinRange takes
 * of it is what its reading finds from here on.  SDB_ERROR_ARGUMENT, nothing
 * changed, for a session whose reading has ended, that salvages or is NULL,
 * or a start past the header's record count or the end of the file. */
SdbResult SdbSessionSeekRecord(SdbSession* session, const SdbRecordStart* start);

/* `session` takes on the reading of `range`, a session over the same open
 * file (SdbSessionOpenSibling of it or of a sibling of it) set with
 * SdbSessionSeekRecord to exactly where this session's reading goes on
 * (SdbSessionReadingAt) and read since: the damage entries range's reading
 * found follow this session's, its passed-over blocks are added, and this
 * session's status, records read and reading position become range's, so
 * that it reads on (or has ended) where range stands.  Neither may be read
 * on another thread meanwhile.  SDB_ERROR_ARGUMENT, nothing changed, when
 * range was not set to where this session's reading goes on. */
SdbResult SdbSessionJoinRange(SdbSession* session, SdbSession* range);

/* ------------------------------------------------------------------------- */
/* A batch a column at a time.                                               */
/* ------------------------------------------------------------------------- */

/* For a caller that pays for every call it makes (a binding of a scripting
 * language): each of these fills the caller's buffer with one column of the
 * batch read last (SdbSessionReadBatch, SdbSessionReadAt),
 * one entry per record of the batch, in order.  column is a field's
 * valueIndex.  Nothing is written unless the buffer holds the whole column;
 * the result tells how much that is, so a caller whose buffer was too small
 * can grow it and ask again. */

/* The number of records in the batch. */
uint32_t SdbSessionBatchSize(const SdbSession* session);

/* Every record's position.  Returns the number of records in the batch. */
uint32_t SdbSessionBatchPositions(const SdbSession* session, uint32_t* out, uint32_t outCount);

/* The indexes (within the batch, ascending) of the records that have no value
 * in the column.  Returns how many there are; 0 for a column the session does
 * not have. */
uint32_t SdbSessionBatchMissing(const SdbSession* session, uint32_t column, uint32_t* out, uint32_t outCount);

/* A text column: every record's text decoded as SdbSessionDecodeText does,
 * each followed by a zero byte; a missing value gives the zero byte alone.
 * No text holds a zero byte, so the zero bytes split the column.  Returns the
 * number of bytes of the whole column (zero bytes included); 0 for a column
 * that is not text. */
size_t SdbSessionBatchTexts(const SdbSession* session, uint32_t column, char* out, size_t outSize);

/* A column of 8-byte values (number, date, time): every record's value as a
 * double, 0 for a missing one.  Returns the number of records in the batch; 0
 * for a column that is not of 8-byte values. */
uint32_t SdbSessionBatchDoubles(const SdbSession* session, uint32_t column, double* out, uint32_t outCount);

/* A date or time column as calendar numbers.  A date: the day counted from
 * 0001-01-01 as day 1 (the proleptic Gregorian ordinal), 0 for a day that
 * SdbFormatDate cannot show; a time: the second of the day, 0 to 86399,
 * rounded as SdbFormatTime rounds, -1 for one SdbFormatTime cannot show.  A
 * missing value gives 0 (date) or -1 (time).  Returns the number of records in
 * the batch; 0 for a column that is neither date nor time. */
uint32_t SdbSessionBatchCalendar(const SdbSession* session, uint32_t column, int32_t* out, uint32_t outCount);

/* ------------------------------------------------------------------------- */
/* Reading straight into columns.                                            */
/* ------------------------------------------------------------------------- */

/* For a caller that builds columns of its own (a data frame): a read that
 * puts every record's values straight into the caller's arrays, one call for
 * a whole batch, and that keeps no values in the session's batch. */

/* What a target makes of its column. */
typedef enum SdbColumnKind {
    /* An 8-byte column (number, date, time): values is double[capacity], each
     * record's value as a double, NaN for a missing one (the missing array
     * tells it from a stored NaN). */
    SDB_COLUMN_DOUBLES = 0,
    /* A date or time column: values is int64_t[capacity].  A date: the
     * nanoseconds from 1970-01-01 to the start of its day (the day as
     * SdbFormatDate shows it); a time: the nanoseconds since midnight, to the
     * second as SdbFormatTime rounds it.  INT64_MIN for a missing value, and
     * for one out of range: a day that 64-bit nanoseconds do not hold whole
     * (before 1677-09-22 or after 2262-04-11, or no day SdbFormatDate shows),
     * a time SdbFormatTime cannot show. */
    SDB_COLUMN_NANOSECONDS = 1,
    /* A text column: values is int32_t[capacity], each record's code: the
     * index of its text among the read's texts, -1 for a missing one.  The
     * texts, decoded as SdbSessionDecodeText does and each followed by a zero
     * byte, come in the order in which they first appear, and a text that
     * repeats is there once: a column of few values is made once per value.
     * A column whose texts nearly all differ is not searched for repeats for
     * long: after 4096 texts of which at least 3840 were new, each later
     * record's text is one of its own. */
    SDB_COLUMN_TEXTS = 2,
    /* A date or time column: values is int32_t[capacity], each record's
     * calendar number as SdbSessionBatchCalendar gives it: a date's ordinal,
     * 0 for a missing one and for a day SdbFormatDate does not show; a time's
     * second of the day, -1 for a missing one and for a fraction that is not
     * finite.  outOfRange counts the values there that have no number. */
    SDB_COLUMN_CALENDAR = 3
} SdbColumnKind;

/* One column of SdbSessionReadColumns: what the caller sets, then what the
 * read sets.  capacity is the maxRecords of the read. */
typedef struct SdbColumnTarget {
    uint32_t column;  /* a field's valueIndex */
    int32_t kind;     /* SdbColumnKind; it must fit the field's type code */
    void* values;     /* the record's values, as kind says: row r of the read at index r */
    uint8_t* missing; /* NULL, or uint8_t[capacity]: 1 for a record without a value, else 0 */
    /* Set by the read: */
    uint32_t missingCount; /* records without a value */
    uint32_t outOfRange;   /* SDB_COLUMN_NANOSECONDS, SDB_COLUMN_CALENDAR: values there but out of range */
    uint32_t textCount;    /* SDB_COLUMN_TEXTS: the texts */
    const char* texts;     /* SDB_COLUMN_TEXTS: the texts, valid until the next read or the close */
    size_t textsSize;      /* SDB_COLUMN_TEXTS: their bytes, zero bytes included */
} SdbColumnTarget;

/* Reads up to maxRecords (at least 1) further records as SdbSessionReadBatch
 * does and sets *recordsRead to how many it read: 0 exactly when reading has
 * ended.  Each record's values go into the targets' arrays, which hold
 * maxRecords entries each, at the record's index in the read; the values of
 * columns no target names are dropped.  The session's batch then holds the
 * records' positions (SdbSessionBatchSize, SdbSessionBatchPositions) and no
 * values: its records have none (valueCount 0), and its column functions
 * answer as for a column the session does not have.  A read that runs out
 * of memory ends reading as SdbSessionReadBatch's does (SDB_STATUS_NO_MEMORY),
 * and the values it gave are incomplete.
 *
 * SDB_ERROR_ARGUMENT, with nothing read, for a target the session cannot
 * fill: a column it does not have, a kind that does not fit the column, NULL
 * values, or a column that an earlier target names.  SDB_OK otherwise; with
 * a NULL session or NULL targets (targetCount above 0), SDB_OK and nothing
 * read. */
SdbResult SdbSessionReadColumns(SdbSession* session, uint32_t maxRecords, SdbColumnTarget* targets,
                                uint32_t targetCount, uint32_t* recordsRead);

/* ------------------------------------------------------------------------- */
/* Values.                                                                   */
/* ------------------------------------------------------------------------- */

/* Text bytes to UTF-8 through the platform's converter for the session's code
 * page (raw: the bytes as they are).  Writes at most outSize - 1 bytes and a
 * zero byte and returns the length of the whole UTF-8 text, as snprintf does.
 * A byte the code page leaves undefined becomes U+FFFD. */
size_t SdbSessionDecodeText(const SdbSession* session, const uint8_t* bytes, size_t length, char* out, size_t outSize);

/* How many U+FFFD the session's decoding has made so far: one for each byte
 * its code page leaves undefined (in a double-byte page, each lead byte
 * without a trail byte it makes a character with), in the field names and in
 * every text value read since the open (each read of a record counts its
 * values; a value a read into columns takes into no target is not counted).
 * 0 for the raw encoding and for a NULL session. */
uint64_t SdbSessionReplacementCount(const SdbSession* session);

/* Names of encodings, as SdbEncodingAt lists them: "437"/"cp437"/"ibm437",
 * "1250"/"cp1250"/"windows-1250", "iso-8859-2"/"iso8859-2"/"latin2",
 * "koi8-r", "mac-roman", "932"/"shift_jis", "raw", ...; any case, and '_'
 * taken as '-' (Python's "koi8_r", "mac_roman").  1 when known. */
int32_t SdbEncodingFromName(const char* name, SdbEncoding* encoding);
/* "cp437", "cp850", "cp1252", "latin1", "raw", "iso-8859-2", "koi8-r",
 * "mac-roman", "cp932", ...: each a name Python's codecs know too. */
const char* SdbEncodingName(SdbEncoding encoding);

/* The most names SdbEncodingFromName takes for one encoding. */
#define SDB_ENCODING_ALIASES 8

/* One encoding: SdbEncodingName of it, how a message names it ("code page
 * 437", "latin1", "raw"), and the names SdbEncodingFromName takes for it in
 * lower case, the first the one a list of the choices shows ("437"), NULL
 * after the last. */
typedef struct SdbEncodingInfo {
    SdbEncoding encoding;
    const char* name;
    const char* title;
    const char* aliases[SDB_ENCODING_ALIASES];
} SdbEncodingInfo;

/* Every encoding, in the order of SdbEncoding: SdbEncodingCount of them,
 * SdbEncodingAt(0) to SdbEncodingAt(SdbEncodingCount() - 1); NULL past the
 * end. */
uint32_t SdbEncodingCount(void);
const SdbEncodingInfo* SdbEncodingAt(uint32_t index);

/* The names for a message that lists the choices: the first name of each
 * encoding, grouped by family (DOS, Windows, East Asian, ISO 8859, the
 * others, raw): "437, 737, 775, ..., koi8-u or raw". */
const char* SdbEncodingChoices(void);

/* The little-endian IEEE double in 8 bytes. */
double SdbValueDouble(const uint8_t* bytes8);

/* Shortest text that reads back as the same double ("1.5", "-0", "1e+300",
 * "nan", "inf", "-inf").  out holds at least 32 bytes. */
void SdbFormatNumber(double value, char* out);
/* yyyy-mm-dd of the day julianBase + floor(days) (julianBase 2415020: day 0
 * is 1899-12-31).  0, with out empty, when the day lies outside the years
 * 1 to 9999 or days is not finite.  out holds at least 16 bytes. */
int32_t SdbFormatDate(double days, int32_t julianBase, char* out);
/* hh:mm:ss of the fraction of a day, rounded down to its second (23:59:59.5
 * is 23:59:59).  0, with out empty, for a fraction outside a day, [0, 1), or
 * not finite: no clock shows it.  out holds at least 16 bytes. */
int32_t SdbFormatTime(double fraction, char* out);
/* The 8 bytes as 16 lower-case hex digits, in file order.  out holds at least 17 bytes. */
void SdbFormatHex(const uint8_t* bytes8, char* out);

/* The longest text a value holds, in bytes; the most UTF-8 bytes one byte of
 * a code page decodes to; and so the room, with its zero byte, that every
 * value SdbSessionFormatValue makes fits in (a number, date, time or hex
 * takes far less than a text). */
#define SDB_TEXT_LIMIT               1024
#define SDB_MOST_UTF8_BYTES_PER_BYTE 4
#define SDB_FORMATTED_VALUE_SIZE     (SDB_MOST_UTF8_BYTES_PER_BYTE * SDB_TEXT_LIMIT + 1)

/* How SdbSessionFormatValue shows an 8-byte value. */
#define SDB_FORMAT_RAW 1 /* always the 8 bytes in hex */

/* One value as text: a text value decoded to UTF-8; a number; a date; a time;
 * a date or time that cannot be shown as one, or any 8-byte value with
 * SDB_FORMAT_RAW, in hex.  Returns -1 (out empty) when the value is missing,
 * else the length of the whole text, writing at most outSize - 1 bytes and a
 * zero byte. */
int64_t SdbSessionFormatValue(const SdbSession* session, const SdbField* field, const SdbValue* value, int32_t flags,
                              char* out, size_t outSize);

/* ------------------------------------------------------------------------- */
/* Damage.                                                                   */
/* ------------------------------------------------------------------------- */

/* Every sequential read checks, as it goes, what the filter cannot see: the
 * field definitions at the open, each record's block header (read from the
 * bytes the filter was given, or the session's file, never through the
 * filter) against what the record took, and at the end of reading the
 * record count and the bytes after the last record.  Each thing found is one
 * entry, in file order as it was met; an entry names one place.  Direct
 * reads (SdbSessionReadAt) check nothing.  A read stopped early (a limit)
 * has checked what it read. */

/* What is wrong at a place. */
typedef enum SdbDamageKind {
    SDB_DAMAGE_TYPE_CODE = 0,       /* a field's type code is none of the field types: it never has a value */
    SDB_DAMAGE_WIDTH = 1,           /* a field's width cannot hold its values */
    SDB_DAMAGE_BLOCK_PAST_END = 2,  /* a block, or its header, runs past the end of the file */
    SDB_DAMAGE_OFF_CHAIN = 3,       /* a record's block is not where the block chain leads */
    SDB_DAMAGE_BLOCK_LENGTH = 4,    /* a record block's length differs from what its record takes */
    SDB_DAMAGE_RECORD_PAST_END = 5, /* a record runs past the end of the file: it is incomplete */
    SDB_DAMAGE_FEWER_RECORDS = 6,   /* the data ends before the records the header announces */
    SDB_DAMAGE_AFTER_COUNT = 7,     /* a record block after the records the header announces */
    SDB_DAMAGE_LOST_RANGE = 8       /* a salvage read: bytes from which no record came back (SdbSessionSalvage) */
} SdbDamageKind;
#define SDB_DAMAGE_KINDS 9

/* One entry.  message is valid until the next read or the close. */
typedef struct SdbDamage {
    int64_t offset;      /* of the byte the entry is about */
    int32_t kind;        /* SdbDamageKind */
    uint32_t record;     /* the record's number from 1 in reading order, 0 for none */
    int32_t field;       /* the field's index, -1 for none (for a record past the end: the field where its data ends) */
    const char* message; /* for a person, UTF-8, naming no file and no offset */
} SdbDamage;

/* The entries found so far. */
uint32_t SdbSessionDamageCount(const SdbSession* session);
/* Entry index into *out: 1, or 0 (out untouched) past the end. */
int32_t SdbSessionDamageAt(const SdbSession* session, uint32_t index, SdbDamage* out);
/* The entries of one kind. */
uint32_t SdbSessionDamageKindCount(const SdbSession* session, int32_t kind);
/* The word a report names a kind by ("block_length"); NULL for no kind. */
const char* SdbDamageKindName(int32_t kind);
/* The one line that tells a person of a kind's entries: their count and
 * what they are, then the first mostPlaces of them, each its place (offset,
 * record, field) and message, and how many more there are:
 *   "2 record blocks whose length differs from what their record takes:
 *    offset 2134 (record 1): the record block holds 0 bytes, its flag bytes
 *    and values take 5 bytes; offset 2144 (record 2): ...; and 3 more"
 * The empty text when there is no entry of the kind.  Writes at most
 * outSize - 1 bytes and a zero byte and returns the whole length. */
size_t SdbSessionDamageSummary(const SdbSession* session, int32_t kind, uint32_t mostPlaces, char* out, size_t outSize);
/* Whether the last record read runs past the end of the file (1) or not (0). */
int32_t SdbSessionIncompleteRecord(const SdbSession* session);
/* The blocks of kind 0x80 or 0x40 that sequential reading passed over. */
uint32_t SdbSessionPassedOverBlocks(const SdbSession* session);

/* ------------------------------------------------------------------------- */
/* Salvage: the records that still stand where the block chain breaks.       */
/* ------------------------------------------------------------------------- */

/* What a salvage note tells. */
typedef enum SdbSalvageKind {
    /* Bytes from which no record came back: a block header or a record the
     * damage reached, a run of zero bytes, a cut, bytes between two files. */
    SDB_SALVAGE_LOST = 0,
    /* Damage the scan went past without losing a record: a block length
     * that is wrong, its record ending where a run of standing blocks begins
     * (offset and length: the block header's); a first block offset where no
     * block stands, or a record count below the records that stand (the
     * header word's). */
    SDB_SALVAGE_MENDED = 1
} SdbSalvageKind;

/* One note of a salvage scan: a range of the file and what was found there,
 * for a person ("a run of 96 zero bytes where a block header should be"). */
typedef struct SdbSalvageNote {
    int64_t offset;
    int64_t length;
    int32_t kind;       /* SdbSalvageKind */
    const char* reason; /* valid until the session closes */
} SdbSalvageNote;

/* Turns the session's reading into a salvage read, before its first read.
 * It scans the file's blocks from the first block offset to the end of the
 * file (not only to the header's record count) for the record blocks that
 * still stand: a record block stands when its record, read through the
 * filter's direct read (VwStreamReadRecord), ends exactly where its length
 * says the next block begins, and it is taken only as part of a run that
 * cannot be chance (two blocks or more, or one that ends at the end of the
 * file or begins at the first block offset).  Where the chain breaks, a block
 * whose length alone is wrong is mended (its record ends where a standing
 * run begins); otherwise the scan looks byte by byte for the next record
 * block that stands, and the bytes between are a lost range.  A record that
 * the damage around it may have reached (zero bytes at its end that run on
 * into zero bytes where the next header should be, over a value they could
 * have replaced) is told, not taken: what a salvage read gives is every value
 * exactly as the filter reads it, from records that stand whole.  A record
 * whose own bytes were changed without moving its end reads as sequential
 * reading gives it: no scan can tell it.
 *
 * From then on SdbSessionReadBatch and SdbSessionReadColumns deliver the
 * records found, in file order, each read with VwStreamReadRecord at its
 * position; the status ends SDB_STATUS_COMPLETE after the last of them, and
 * SdbSessionFindRecord and SdbSessionReadAt know their positions.
 *
 * SDB_OK, with the records counted (SdbSessionSalvagedRecords) and the notes
 * made, each also an entry of the damage list (a lost range of kind
 * SDB_DAMAGE_LOST_RANGE, its message "N bytes: why"; a block length passed by
 * SDB_DAMAGE_BLOCK_LENGTH, the first block offset SDB_DAMAGE_OFF_CHAIN, a
 * record count below the records found SDB_DAMAGE_AFTER_COUNT), which a
 * salvage read adds nothing else to; once more on a salvaging session SDB_OK
 * and nothing done.
 * SDB_ERROR_ARGUMENT once reading has begun.  SDB_ERROR_FORMAT when the field
 * table itself is damaged, so that no record can be told from other bytes (a
 * type code that is no field type's, no field at all): error says how, and
 * the session reads on as before.  SDB_ERROR_MEMORY, SDB_ERROR_FILE (the file
 * could not be read).  A NULL session: SDB_OK, nothing found. */
SdbResult SdbSessionSalvage(SdbSession* session, char* error, size_t errorSize);
/* The records a salvage scan found; 0 before SdbSessionSalvage. */
uint32_t SdbSessionSalvagedRecords(const SdbSession* session);
/* The notes of the scan, in file order; NULL past the end. */
uint32_t SdbSessionSalvageNoteCount(const SdbSession* session);
const SdbSalvageNote* SdbSessionSalvageNoteAt(const SdbSession* session, uint32_t index);
/* The encoding and why.                                                     */
/* ------------------------------------------------------------------------- */

/* How the session came to its encoding.  With SDB_ENCODING_AUTO the open
 * reads every text value and field name of the file once (through a filter
 * instance of its own, untraced, that leaves host option 111 as it finds it)
 * and scores each code page by how well the text reads in it: letters of one
 * script and one language's alphabet in words, in a case pattern text has,
 * and no control, undefined byte, box drawing or stray sign where text
 * stands; libuchardet's answer, where the build has it, counts for the page
 * it names.  A text of ASCII alone reads alike in every page: the choice is
 * then code page 437, as when none was given before. */
typedef struct SdbEncodingChoice {
    SdbEncoding encoding; /* what the session decodes with (SdbSessionEncoding) */
    int32_t found;        /* 1: chosen from the file's text; 0: given by the caller */
    int32_t ascii;        /* 1: found, and the text holds no byte from 0x80 up */
    /* The page that came next and reads this file's text otherwise; the same
     * as encoding when there is none (given, ASCII, every other page reads it
     * alike). */
    SdbEncoding runnerUp;
    /* 0 to 1: how far the choice stands above the runner-up, and on how much
     * text; 1 for a given encoding and for ASCII. */
    double confidence;
    int32_t weak;       /* 1: found with a confidence below one half: name the encoding to be sure */
    uint64_t textBytes; /* the bytes of text the choice was made from (0 when given) */
    uint64_t highBytes; /* of them, the bytes from 0x80 up */
} SdbEncodingChoice;

/* Fills *choice; 0 (and nothing written) for a NULL session or choice, else 1. */
int32_t SdbSessionEncodingChoice(const SdbSession* session, SdbEncodingChoice* choice);

#ifdef __cplusplus
}
#endif

#endif /* SDB_HOST_SESSION_H */
