/*
 * A small host program as another project writes one against an installed
 * sdbfilter: it opens the file named on its command line through the host
 * library (sdb/host/session.h), prints the column names and every record, one
 * value per field that has values ("(none)" for a missing value) separated by
 * '|', then how the reading ended.
 *
 * Last it prints "library: PATH" for each of the project's libraries that the
 * process has mapped, so that the install test can tell the installed
 * libraries from those of the build tree.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <string.h>

#include <sdb/host/session.h>

static void PrintProjectLibraries(void) {
    static const char* const kNames[] = {"libsdbhost.so", "libsdbfilter.so", "libhargen.so", "libtomplex.so"};
    FILE* maps = fopen("/proc/self/maps", "r");
    if (maps == NULL) return;
    char line[4096];
    char last[4096] = "";
    while (fgets(line, sizeof line, maps) != NULL) {
        char* path = strchr(line, '/');
        if (path == NULL) continue;
        path[strcspn(path, "\n")] = '\0';
        if (strcmp(path, last) == 0) continue;
        const char* base = strrchr(path, '/') + 1;
        for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
            if (strncmp(base, kNames[i], strlen(kNames[i])) == 0) {
                printf("library: %s\n", path);
                break;
            }
        }
        snprintf(last, sizeof last, "%s", path);
    }
    fclose(maps);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: read_records FILE\n");
        return 1;
    }
    SdbSessionOptions options;
    SdbSessionOptionsInit(&options);
    SdbSession* session = NULL;
    char error[512];
    if (SdbSessionOpen(argv[1], &options, &session, error, sizeof error) != SDB_OK) {
        fprintf(stderr, "read_records: %s\n", error);
        return 2;
    }

    const uint32_t fieldCount = SdbSessionFieldCount(session);
    const char* separator = "";
    for (uint32_t i = 0; i < fieldCount; ++i) {
        if (SdbSessionField(session, i)->valueIndex < 0) continue;
        printf("%s%s", separator, SdbSessionColumnName(session, i));
        separator = "|";
    }
    printf("\n");

    /* Two records a batch, so that a file of three takes more than one. */
    char text[2048];
    uint32_t batchSize;
    while ((batchSize = SdbSessionReadBatch(session, 2)) > 0) {
        for (uint32_t r = 0; r < batchSize; ++r) {
            const SdbRecord* record = SdbSessionBatchRecord(session, r);
            separator = "";
            for (uint32_t i = 0; i < fieldCount; ++i) {
                const SdbField* field = SdbSessionField(session, i);
                if (field->valueIndex < 0) continue;
                const int64_t length =
                    SdbSessionFormatValue(session, field, &record->values[field->valueIndex], 0, text, sizeof text);
                printf("%s%s", separator, length < 0 ? "(none)" : text);
                separator = "|";
            }
            printf("\n");
        }
    }
    const SdbStatus status = SdbSessionStatus(session);
    printf("%s after %u records\n", status == SDB_STATUS_COMPLETE ? "complete" : "NOT complete",
           (unsigned)SdbSessionRecordsRead(session));
    PrintProjectLibraries(); /* while the session holds the filter */
    SdbSessionClose(session);
    return status == SDB_STATUS_COMPLETE ? 0 : 3;
}
