/*
 * sdbfilter host contract.
 *
 * This header is everything a host needs to drive the "Smart DataBase" filter
 * (host file id 1200): the entry points the library exports, the entry table
 * that VwGetRtns fills, the host IO object the filter reads through, the output
 * routines the filter reports through, and the records that cross between the
 * two.  The filter and every host include this header; nothing else is shared.
 *
 * All functions use the platform's default C calling convention.  All
 * integers in records are little-endian, as the platform's own.
 *
 * Calling order, per document:
 *   1. VwGetRtns(table, level)           the host receives the entry table.
 *   2. VwAllocProc()                     a zero-filled FilterProc, or NULL.
 *   3. VwLocalUp(io, &stream, proc)      a stream over the host's HostIo (NULL
 *                                        when it cannot be allocated; then read
 *                                        nothing and do not call VwLocalDown).
 *                                        Every output routine slot is reset.
 *   4. VwSetSoRtn(id, routine, proc)     per routine the host offers, and
 *      VwSetUser(user1, user2, proc)     the words passed last to every routine.
 *   5. VwStreamOpen                      header and first record.
 *      VwStreamSection                   field descriptions.
 *      VwStreamRead / VwStreamReadRecord records.
 *      VwGetData / VwSetData, VwStreamTell / VwStreamSeek between those calls
 *      or from inside the record break: note and restore the reading position.
 *   6. VwStreamClose, VwLocalDown, VwFreeProc.
 *
 * The filter keeps no global state: separate documents (FilterProc plus
 * stream) may be read on separate threads at once; one document must not be
 * used from two threads at the same time.
 */
#ifndef SDB_HOST_ABI_H
#define SDB_HOST_ABI_H

#include <stdint.h>

/* The filter marks its entry points visible when it builds itself. */
#if defined(SDB_BUILDING_FILTER) && !defined(_WIN32)
#define SDB_FILTER_API __attribute__((visibility("default")))
#else
#define SDB_FILTER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------- */
/* Opaque filter-side records.                                               */
/* ------------------------------------------------------------------------- */

/* One per document, made by VwAllocProc and released by VwFreeProc.  Its
 * first 20 bytes are the reading position that VwGetData/VwSetData copy. */
typedef struct FilterProc FilterProc;

/* The filter's buffered reader over a HostIo, made by VwLocalUp and released
 * by VwLocalDown. */
typedef struct InputStream InputStream;

/* Size of the reading position exchanged by VwGetData/VwSetData (also the
 * answer to information request 1). */
#define SDB_READ_POSITION_SIZE 20

/* ------------------------------------------------------------------------- */
/* The host IO object.                                                       */
/* ------------------------------------------------------------------------- */

typedef struct HostIo HostIo;

/* read: fill buf with up to size bytes from the object's current position and
 * store how many were delivered in *count (0 at the end of the data).  A
 * nonzero result means the read failed; the filter then treats it as the end
 * of the data and asks again at its next refill.  The filter always asks for
 * its whole buffer; a short read is fine.  *count must not exceed size. */
typedef int32_t (*HostIoReadFn)(HostIo* self, void* buf, uint32_t size, uint32_t* count);

/* seek: move to offset from origin (the filter passes origin 0, the start of
 * the data).  Nonzero: the seek failed.  Used for VwStreamSeek and every seek
 * that leaves the filter's buffer, and, when getInfo(24) answers nonzero, to
 * realign the object before a read. */
typedef int32_t (*HostIoSeekFn)(HostIo* self, int16_t origin, uint32_t offset);

/* tell: store the object's current position in *pos (the filter sets *pos to
 * 0 first, so a tell that fails leaves 0).  The result is not used. */
typedef int32_t (*HostIoTellFn)(HostIo* self, uint32_t* pos);

/* getInfo: the filter asks request 24 with a null info before every read.
 * Answer 0 to have the filter realign with tell64/seek64, nonzero to have it
 * use tell/seek. */
typedef int32_t (*HostIoGetInfoFn)(HostIo* self, int32_t request, void* info);

/* seek64 / tell64: as seek and tell, with 64-bit positions; used only to
 * realign before a read when getInfo(24) answered 0.  Results not used. */
typedef int32_t (*HostIoSeek64Fn)(HostIo* self, int16_t origin, int64_t offset);
typedef int32_t (*HostIoTell64Fn)(HostIo* self, int64_t* pos);

/* The host's object begins with these nine slots; the host may put whatever
 * it likes after them (embed HostIo as the first member of its own record).
 * Slots 0, 2 and 6 are never called by the filter. */
struct HostIo {
    void* unused0;
    HostIoReadFn read; /* slot 1 */
    void* unused2;
    HostIoSeekFn seek;       /* slot 3 */
    HostIoTellFn tell;       /* slot 4 */
    HostIoGetInfoFn getInfo; /* slot 5 */
    void* unused6;
    HostIoSeek64Fn seek64; /* slot 7 */
    HostIoTell64Fn tell64; /* slot 8 */
};

/* Get-info request the filter asks before every read. */
#define SDB_HOSTIO_INFO_REALIGN 24

/* ------------------------------------------------------------------------- */
/* Records the filter fills for the host.                                    */
/* ------------------------------------------------------------------------- */

/* Filled by VwStreamOpen: words at offsets 0 and 4 and the display name from
 * offset 12.  The word at offset 8 and everything after the name's zero byte
 * are not written. */
typedef struct FilterInfo {
    uint32_t kind;     /* 122 */
    uint32_t version;  /* 0x10100 */
    uint32_t hostWord; /* not written by the filter */
    char name[52];     /* "Smart DataBase" and its zero byte */
} FilterInfo;

#define SDB_FILTER_INFO_KIND    122u
#define SDB_FILTER_INFO_VERSION 0x10100u
#define SDB_DISPLAY_NAME        "Smart DataBase"
#define SDB_FILE_ID             1200

/* One field described to the host (OutFieldInfo).  Valid only during the
 * call; the same record serves every field of one VwStreamSection, and the
 * words a field's type does not set keep what the field before left there. */
typedef struct FieldInfoRecord {
    uint32_t size; /* 68 */
    int32_t displayWidth;
    char name[40];          /* at most 22 bytes and a zero byte */
    uint32_t valueKind;     /* 11 text, 4 eight-byte value */
    uint32_t valueSubKind;  /* 6 date, 7 time, else 0 */
    uint32_t valueFlags;    /* 0x20C100 date, 0x40000 time, else 0 */
    int32_t valueParameter; /* text: width; number 2; date 1672; time 4096 */
    uint32_t valueClass;    /* 1 text, 2 eight-byte value */
} FieldInfoRecord;

/* ------------------------------------------------------------------------- */
/* Output routines.  Registered by id with VwSetSoRtn; every call carries the */
/* two user words of the latest VwSetUser as its last two arguments.         */
/* Data passed by address is valid only during the call.                     */
/* ------------------------------------------------------------------------- */

/* Id 5.  kind 5 after every record, with the position that reads the record
 * again through VwStreamReadRecord; the low 16 bits of the result are kept,
 * and nonzero stops VwStreamRead after this record.  kind 2 (position 0) at
 * the end of the data; its result is not used. */
typedef uint16_t (*OutBreakFn)(uint16_t kind, uint32_t position, uint64_t user1, uint64_t user2);
/* Id 9.  Once per field of type 1 to 6 in every record: a zero-terminated
 * text (types 1, 2), 8 bytes in file order (types 3 to 6), or NULL when the
 * record holds no value for the field. */
typedef void (*OutFieldValueFn)(const void* value, uint64_t user1, uint64_t user2);
/* Id 13, before the field descriptions. */
typedef void (*OutFieldInfoBeginFn)(uint64_t user1, uint64_t user2);
/* Id 15, once per field definition in file order. */
typedef void (*OutFieldInfoFn)(const FieldInfoRecord* info, uint64_t user1, uint64_t user2);
/* Id 17, after the field descriptions. */
typedef void (*OutFieldInfoEndFn)(uint64_t user1, uint64_t user2);
/* Id 18, first call of VwStreamSection: (2, 0, 0), a database section. */
typedef void (*OutSectionKindFn)(int32_t a, int32_t b, int32_t c, uint64_t user1, uint64_t user2);
/* Id 20, (0): the field table could not be allocated.  If the routine
 * returns, the section still ends normally and records carry no values. */
typedef void (*OutAbortFn)(int32_t reason, uint64_t user1, uint64_t user2);
/* Id 99, last call of VwStreamSection: (84, 2415020, 0, 0); 2415020 is the
 * Julian day number of 1899-12-31, the day dates and times count from. */
typedef void (*OutDateBaseFn)(int32_t a, int32_t julianDay, int32_t c, int32_t d, uint64_t user1, uint64_t user2);

#define SDB_RTN_BREAK            5
#define SDB_RTN_FIELD_VALUE      9
#define SDB_RTN_FIELD_INFO_BEGIN 13
#define SDB_RTN_FIELD_INFO       15
#define SDB_RTN_FIELD_INFO_END   17
#define SDB_RTN_SECTION_KIND     18
#define SDB_RTN_ABORT            20
#define SDB_RTN_DATE_BASE        99

#define SDB_BREAK_END_OF_DATA 2
#define SDB_BREAK_RECORD      5

/* ------------------------------------------------------------------------- */
/* Host utilities the filter imports.                                        */
/* ------------------------------------------------------------------------- */

/* From hargen: global option `option` into the 16-byte value16; *size is 16
 * on entry.  0 when delivered.  The filter asks option 111: the input buffer
 * size in kilobytes (first 32 bits of value16), 2 KB when not delivered. */
typedef int32_t (*UTGetGlobalOptionFn)(int32_t option, void* value16, uint32_t* size);
#define SDB_OPTION_BUFFER_KB 111

/* From tomplex: asked when the stack guard finds damage.  Nonzero: the filter
 * raises the structured exception 0xC0000409 (not continuable); zero: it ends
 * the process with that status. */
typedef int32_t (*Win32VGetUseNewSBOHandlerFn)(void);

/* ------------------------------------------------------------------------- */
/* Entry points.                                                             */
/* ------------------------------------------------------------------------- */

typedef void (*VwGetRtnsFn)(void** entryTable, uint16_t level);
/* 1 when answered (requests 1 to 13), 0 otherwise; writes only the answer's
 * own width at the start of buffer (2 bytes; 12 for 8; 9 for 9; 4 for 12, 13). */
typedef int32_t (*VwGetInfoFn)(void* buffer, uint16_t request);
typedef FilterProc* (*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(FilterProc* proc);
typedef void (*VwLocalUpFn)(HostIo* io, InputStream** streamOut, FilterProc* proc);
typedef void (*VwLocalDownFn)(InputStream* stream, HostIo** ioOut);
typedef void (*VwSetSoRtnFn)(int16_t id, void* routine, FilterProc* proc);
typedef void (*VwSetUserFn)(uint64_t user1, uint64_t user2, FilterProc* proc);
typedef void (*VwGetDataFn)(void* buffer20, FilterProc* proc);
typedef void (*VwSetDataFn)(const void* buffer20, FilterProc* proc);
/* 0, or -3 when there is no data at the first block (then OutBreak (2, 0)). */
typedef int16_t (*VwStreamOpenFn)(InputStream* stream, void* hostA, void* hostB, FilterInfo* info, FilterProc* proc);
/* Always 0. */
typedef int16_t (*VwStreamSectionFn)(InputStream* stream, FilterProc* proc);
/* 0 stopped by the break routine; 1 all records read and the end reported;
 * -1 the end reported because the position lies before the first block, no
 * data is left where the next record should begin, or the record just
 * delivered ran into the end of the data (its missing bytes read as 0xFF): the
 * data is cut short.  A record's break that asks to stop still returns 0, and
 * the reading position always names the record after the last one delivered. */
typedef int16_t (*VwStreamReadFn)(InputStream* stream, FilterProc* proc);
/* Reads the record at recordPos; the result of its record break. */
typedef int16_t (*VwStreamReadRecordFn)(InputStream* stream, uint32_t recordPos, FilterProc* proc);
/* Always 0. */
typedef int16_t (*VwStreamTellFn)(InputStream* stream, uint32_t* pos);
/* 0, or -1 when the host seek failed. */
typedef int16_t (*VwStreamSeekFn)(InputStream* stream, const uint32_t* pos);
typedef void (*VwStreamCloseFn)(InputStream* stream, FilterProc* proc);
typedef void (*VwNothingFn)(void);

/* Slots of the entry table that VwGetRtns fills.  Slots 0 to 17 are always
 * written (15 and 16 null); 18 when the level is 19 or more; 19 to 22 (null)
 * from level 23; 23 to 33 (null) from level 30.  A host passes a table of
 * SDB_ENTRY_TABLE_SLOTS pointers. */
enum {
    SDB_ENTRY_STREAM_OPEN = 0,
    SDB_ENTRY_STREAM_SECTION = 1,
    SDB_ENTRY_STREAM_READ = 2,
    SDB_ENTRY_STREAM_TELL = 3,
    SDB_ENTRY_STREAM_SEEK = 4,
    SDB_ENTRY_GET_INFO = 5,
    SDB_ENTRY_GET_DATA = 6,
    SDB_ENTRY_SET_DATA = 7,
    SDB_ENTRY_LOCAL_UP = 8,
    SDB_ENTRY_LOCAL_DOWN = 9,
    SDB_ENTRY_ALLOC_PROC = 10,
    SDB_ENTRY_FREE_PROC = 11,
    SDB_ENTRY_SET_USER = 12,
    SDB_ENTRY_SET_SO_RTN = 13,
    SDB_ENTRY_STREAM_CLOSE = 14,
    SDB_ENTRY_STREAM_READ_RECORD = 17,
    SDB_ENTRY_DO_SPECIAL = 18,
    SDB_ENTRY_TABLE_SLOTS = 34
};

/* The level a current host passes: every slot. */
#define SDB_ENTRY_LEVEL_ALL 30

/* The exported entry points themselves, for a host that links the library
 * directly; a host that loads it at run time looks up VwGetRtns by name and
 * uses the entry table instead. */
SDB_FILTER_API void VwGetRtns(void** entryTable, uint16_t level);
SDB_FILTER_API int32_t VwGetInfo(void* buffer, uint16_t request);
SDB_FILTER_API FilterProc* VwAllocProc(void);
SDB_FILTER_API void VwFreeProc(FilterProc* proc);
SDB_FILTER_API void VwLocalUp(HostIo* io, InputStream** streamOut, FilterProc* proc);
SDB_FILTER_API void VwLocalDown(InputStream* stream, HostIo** ioOut);
SDB_FILTER_API void VwSetSoRtn(int16_t id, void* routine, FilterProc* proc);
SDB_FILTER_API void VwSetUser(uint64_t user1, uint64_t user2, FilterProc* proc);
SDB_FILTER_API void VwGetData(void* buffer20, FilterProc* proc);
SDB_FILTER_API void VwSetData(const void* buffer20, FilterProc* proc);
SDB_FILTER_API int16_t VwStreamOpen(InputStream* stream, void* hostA, void* hostB, FilterInfo* info, FilterProc* proc);
SDB_FILTER_API int16_t VwStreamSection(InputStream* stream, FilterProc* proc);
SDB_FILTER_API int16_t VwStreamRead(InputStream* stream, FilterProc* proc);
SDB_FILTER_API int16_t VwStreamReadRecord(InputStream* stream, uint32_t recordPos, FilterProc* proc);
SDB_FILTER_API int16_t VwStreamTell(InputStream* stream, uint32_t* pos);
SDB_FILTER_API int16_t VwStreamSeek(InputStream* stream, const uint32_t* pos);
SDB_FILTER_API void VwStreamClose(InputStream* stream, FilterProc* proc);
SDB_FILTER_API void VwDoSpecial(void);
SDB_FILTER_API void VwGetSectionData(void);
SDB_FILTER_API void VwSetSectionData(void);

/* Host utilities, exported by hargen and tomplex. */
int32_t UTGetGlobalOption(int32_t option, void* value16, uint32_t* size);
int32_t Win32VGetUseNewSBOHandler(void);

#ifdef __cplusplus
}
#endif

#endif /* SDB_HOST_ABI_H */
