/* The layout of the C API as the C compiler lays it out, for the Python
 * test that checks the package's ctypes copy against it (test_layout.py):
 * a line per structure, per field and per enumerator,
 *
 *   struct SdbField 112
 *   field SdbField name 0 41
 *   enum SDB_OK 0
 *
 * (a structure's size; a field's offset and size; an enumerator's value). */

#include <stddef.h>
#include <stdio.h>

#include "sdb/host/session.h"

/* The printed name is made from the macro's argument, so the label and the type measured cannot
   drift apart. */
#define STRUCT(type) printf("struct %s %zu\n", #type, sizeof(type))
/* The operand of sizeof is not evaluated, so the null pointer is never followed. An array field
   gives the size of the whole array, not that of a pointer. */
#define FIELD(type, field) \
    printf("field %s %s %zu %zu\n", #type, #field, offsetof(type, field), sizeof(((type*)0)->field))
/* The cast matches %d and lets enumerators and macro constants be printed alike, as long as the
   value fits an int. */
#define ENUM(name) printf("enum %s %d\n", #name, (int)(name))

/* The numbers hold for the target this program is compiled for, since pointer sizes and padding
   differ between ABIs. A name removed from the header stops the build, but a new field or
   enumerator is not picked up by itself and needs its own line here. */
int main(void) {
    STRUCT(FieldInfoRecord);
    FIELD(FieldInfoRecord, size);
    FIELD(FieldInfoRecord, displayWidth);
    FIELD(FieldInfoRecord, name);
    FIELD(FieldInfoRecord, valueKind);
    FIELD(FieldInfoRecord, valueSubKind);
    FIELD(FieldInfoRecord, valueFlags);
    FIELD(FieldInfoRecord, valueParameter);
    FIELD(FieldInfoRecord, valueClass);

    /* Each field line repeats its structure's name, so it can be understood without the struct
       line before it. In the sample above, name takes bytes 0 to 40, so no later field can start
       before offset 41. */
    STRUCT(SdbField);
    FIELD(SdbField, name);
    FIELD(SdbField, nameLength);
    FIELD(SdbField, type);
    FIELD(SdbField, width);
    FIELD(SdbField, displayWidth);
    FIELD(SdbField, valueIndex);
    FIELD(SdbField, info);

    STRUCT(SdbSessionOptions);
    FIELD(SdbSessionOptions, filterPath);
    FIELD(SdbSessionOptions, bufferKb);
    FIELD(SdbSessionOptions, encoding);
    FIELD(SdbSessionOptions, trace);
    FIELD(SdbSessionOptions, traceContext);

    STRUCT(SdbColumnTarget);
    FIELD(SdbColumnTarget, column);
    FIELD(SdbColumnTarget, kind);
    FIELD(SdbColumnTarget, values);
    FIELD(SdbColumnTarget, missing);
    FIELD(SdbColumnTarget, missingCount);
    FIELD(SdbColumnTarget, outOfRange);
    FIELD(SdbColumnTarget, textCount);
    FIELD(SdbColumnTarget, texts);
    FIELD(SdbColumnTarget, textsSize);

    STRUCT(SdbTypeInfo);
    FIELD(SdbTypeInfo, code);
    FIELD(SdbTypeInfo, word);
    FIELD(SdbTypeInfo, meaning);
    FIELD(SdbTypeInfo, valueMeaning);

    STRUCT(SdbEncodingChoice);
    FIELD(SdbEncodingChoice, encoding);
    FIELD(SdbEncodingChoice, found);
    FIELD(SdbEncodingChoice, ascii);
    FIELD(SdbEncodingChoice, runnerUp);
    FIELD(SdbEncodingChoice, confidence);
    FIELD(SdbEncodingChoice, weak);
    FIELD(SdbEncodingChoice, textBytes);
    FIELD(SdbEncodingChoice, highBytes);
    STRUCT(SdbEncodingInfo);
    FIELD(SdbEncodingInfo, encoding);
    FIELD(SdbEncodingInfo, name);
    FIELD(SdbEncodingInfo, title);
    FIELD(SdbEncodingInfo, aliases);

    STRUCT(SdbSalvageNote);
    FIELD(SdbSalvageNote, offset);
    FIELD(SdbSalvageNote, length);
    FIELD(SdbSalvageNote, kind);
    FIELD(SdbSalvageNote, reason);

    /* Values are printed as the compiler assigned them, so an enumerator inserted in the middle of
       a list shows up as changed numbers for those after it that have no explicit value. */
    ENUM(SDB_OK);
    ENUM(SDB_ERROR_ARGUMENT);
    ENUM(SDB_ERROR_FILE);
    ENUM(SDB_ERROR_FILTER);
    ENUM(SDB_ERROR_MEMORY);
    ENUM(SDB_ERROR_FORMAT);
    ENUM(SDB_STATUS_READY);
    ENUM(SDB_STATUS_STOPPED);
    ENUM(SDB_STATUS_COMPLETE);
    ENUM(SDB_STATUS_TRUNCATED);
    ENUM(SDB_STATUS_READ_ERROR);
    ENUM(SDB_STATUS_NO_MEMORY);
    ENUM(SDB_ENCODING_RAW);
    ENUM(SDB_ENCODING_AUTO);
    ENUM(SDB_COLUMN_DOUBLES);
    ENUM(SDB_COLUMN_NANOSECONDS);
    ENUM(SDB_COLUMN_TEXTS);
    ENUM(SDB_COLUMN_CALENDAR);
    ENUM(SDB_MEANING_NONE);
    ENUM(SDB_MEANING_TEXT);
    ENUM(SDB_MEANING_NUMBER);
    ENUM(SDB_MEANING_DATE);
    ENUM(SDB_MEANING_TIME);
    ENUM(SDB_ENCODING_ALIASES);
    ENUM(SDB_MOST_RECORDS);
    ENUM(SDB_SALVAGE_LOST);
    ENUM(SDB_SALVAGE_MENDED);

    /* This structure follows the enumerators without harm, because every line begins with its kind
       and stands by itself. */
    STRUCT(SdbDamage);
    FIELD(SdbDamage, offset);
    FIELD(SdbDamage, kind);
    FIELD(SdbDamage, record);
    FIELD(SdbDamage, field);
    FIELD(SdbDamage, message);
    ENUM(SDB_DAMAGE_KINDS);
    return 0;
}
