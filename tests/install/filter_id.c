/*
 * A host that drives the installed filter itself, with nothing but the host
 * contract (sdb/host_abi.h): it loads the filter library SDB_FILTER_LIBRARY
 * names (the build gives it the installed one) by file name, takes the entry
 * table from VwGetRtns, and prints the library's path and the file id that
 * the filter answers to information request 7.
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <sdb/host_abi.h>

int main(void) {
    void* library = dlopen(SDB_FILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "filter_id: %s\n", dlerror());
        return 2;
    }
    VwGetRtnsFn getRtns;
    void* symbol = dlsym(library, "VwGetRtns");
    memcpy(&getRtns, &symbol, sizeof getRtns);
    if (getRtns == NULL) {
        fprintf(stderr, "filter_id: no VwGetRtns in %s\n", SDB_FILTER_LIBRARY);
        return 2;
    }
    void* table[SDB_ENTRY_TABLE_SLOTS] = {0};
    getRtns(table, SDB_ENTRY_LEVEL_ALL);
    VwGetInfoFn getInfo;
    memcpy(&getInfo, &table[SDB_ENTRY_GET_INFO], sizeof getInfo);
    uint16_t fileId = 0;
    if (getInfo == NULL || getInfo(&fileId, 7) != 1) {
        fprintf(stderr, "filter_id: the filter does not answer request 7\n");
        return 3;
    }
    printf("filter: %s\nfile id %u\n", SDB_FILTER_LIBRARY, (unsigned)fileId);
    dlclose(library);
    return fileId == SDB_FILE_ID ? 0 : 3;
}
