/*
 * Loads the filter module, collects its entry points, and works out the folder and file name where
 * the filter is looked for by default. Load opens the module, has its VwGetRtns fill a table of
 * slots, and copies the slots into typed pointers; the caller gets a library only if every slot
 * asked for is filled. The folder functions return a path that ends in its separator, or an empty
 * string if the place cannot be found.
 */
#include "sdb/host/filter_library.h"

#include "sdb/host/files.h"
#include "sdb/host/module_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace sdb::host {

namespace {

#ifdef _WIN32
// A module's file name as UTF-8, however long and in whatever script.
std::string ModuleFileName(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        // A name that does not fit is cut and the buffer size returned, so only a smaller length
        // proves the name whole. A 300-character path first returns 260, the buffer grows to 520,
        // and the second call returns 300.
        if (length < path.size()) {
            path.resize(length);
            return Utf8FromPath(std::filesystem::path(path));
        }
        path.resize(path.size() * 2);  // cut: a longer buffer
    }
}

#endif

template <typename Fn>
bool Take(void** table, int slot, Fn* out) {
    *out = reinterpret_cast<Fn>(table[slot]);
    return *out != nullptr;
}

}  // namespace

// Returns null on failure. The error pointer must be valid, since the messages are written through
// it without a check.
std::unique_ptr<FilterLibrary> FilterLibrary::Load(const std::string& path, std::string* error) {
    std::unique_ptr<FilterLibrary> library(new FilterLibrary());
    library->path_ = path;
    library->module_ = ModuleLibrary::Load(path, error);
    if (library->module_ == nullptr) return nullptr;
    library->getRtns_ = reinterpret_cast<VwGetRtnsFn>(library->module_->Symbol("VwGetRtns"));
    if (library->getRtns_ == nullptr) {
        *error = path + " has no entry point VwGetRtns";
        return nullptr;
    }
    // Zeroed so that a slot VwGetRtns leaves alone reads as null and is caught by Take.
    void* table[SDB_ENTRY_TABLE_SLOTS] = {};
    library->getRtns_(table, SDB_ENTRY_LEVEL_ALL);
    EntryPoints& e = library->entry_;
    // The chain stops at the first empty slot and leaves the later pointers unfilled, which is why
    // an incomplete library is never returned.
    const bool complete =
        Take(table, SDB_ENTRY_STREAM_OPEN, &e.streamOpen) && Take(table, SDB_ENTRY_STREAM_SECTION, &e.streamSection) &&
        Take(table, SDB_ENTRY_STREAM_READ, &e.streamRead) && Take(table, SDB_ENTRY_STREAM_TELL, &e.streamTell) &&
        Take(table, SDB_ENTRY_STREAM_SEEK, &e.streamSeek) && Take(table, SDB_ENTRY_GET_INFO, &e.getInfo) &&
        Take(table, SDB_ENTRY_GET_DATA, &e.getData) && Take(table, SDB_ENTRY_SET_DATA, &e.setData) &&
        Take(table, SDB_ENTRY_LOCAL_UP, &e.localUp) && Take(table, SDB_ENTRY_LOCAL_DOWN, &e.localDown) &&
        Take(table, SDB_ENTRY_ALLOC_PROC, &e.allocProc) && Take(table, SDB_ENTRY_FREE_PROC, &e.freeProc) &&
        Take(table, SDB_ENTRY_SET_USER, &e.setUser) && Take(table, SDB_ENTRY_SET_SO_RTN, &e.setSoRtn) &&
        Take(table, SDB_ENTRY_STREAM_CLOSE, &e.streamClose) &&
        Take(table, SDB_ENTRY_STREAM_READ_RECORD, &e.streamReadRecord) &&
        Take(table, SDB_ENTRY_DO_SPECIAL, &e.doSpecial);
    if (!complete) {
        *error = path + ": the entry table lacks an entry point";
        return nullptr;
    }
    return library;
}

FilterLibrary::~FilterLibrary() = default;

void* FilterLibrary::Symbol(const char* name) const {
    return module_->Symbol(name);
}

const char* FilterFileName() {
#ifdef _WIN32
    return "sdbfilter.dll";
#else
    return "libsdbfilter.so";
#endif
}

std::string ExecutableFolder() {
#ifdef _WIN32
    const std::string full = ModuleFileName(nullptr);
    const auto cut = full.find_last_of("\\/");
#else
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminator and returns -1 on failure, so the string is built from the
    // length, with 0 standing for failure.
    std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
    const auto cut = full.find_last_of('/');
#endif
    return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}

std::string ModuleFolder(const void* address) {
#ifdef _WIN32
    HMODULE module = nullptr;
    // The flags make the call take an address inside the module instead of a name, and leave the
    // reference count alone, so no FreeLibrary is due.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module)) {
        return std::string();
    }
    const std::string full = ModuleFileName(module);
    const auto cut = full.find_last_of("\\/");
#else
    Dl_info info{};
    // dladdr reports failure with 0, here for an address that lies in no loaded module.
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
    const std::string full(info.dli_fname);
    const auto cut = full.find_last_of('/');
#endif
    // Keeping the separator lets a file name be appended directly: /opt/sdb/libx.so gives
    // /opt/sdb/.
    return cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
}

std::string DefaultFilterPath() {
    return LibraryPathIn(ExecutableFolder(), FilterFileName());
}

}  // namespace sdb::host
