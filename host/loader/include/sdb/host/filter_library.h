// Loads the filter library at run time, the way a host does: by file name,
// then VwGetRtns, then every entry point through the entry table.
#pragma once

#include <memory>
#include <string>

#include "sdb/host/module_library.h"
#include "sdb/host_abi.h"

namespace sdb::host {

// The entry points as the entry table hands them out.
struct EntryPoints {
    VwStreamOpenFn streamOpen = nullptr;
    VwStreamSectionFn streamSection = nullptr;
    VwStreamReadFn streamRead = nullptr;
    VwStreamTellFn streamTell = nullptr;
    VwStreamSeekFn streamSeek = nullptr;
    VwGetInfoFn getInfo = nullptr;
    VwGetDataFn getData = nullptr;
    VwSetDataFn setData = nullptr;
    VwLocalUpFn localUp = nullptr;
    VwLocalDownFn localDown = nullptr;
    VwAllocProcFn allocProc = nullptr;
    VwFreeProcFn freeProc = nullptr;
    VwSetUserFn setUser = nullptr;
    VwSetSoRtnFn setSoRtn = nullptr;
    VwStreamCloseFn streamClose = nullptr;
    VwStreamReadRecordFn streamReadRecord = nullptr;
    VwNothingFn doSpecial = nullptr;
};

class FilterLibrary {
  public:
    // Null, with a message in *error, when the library cannot be loaded or
    // lacks VwGetRtns or an entry point.
    static std::unique_ptr<FilterLibrary> Load(const std::string& path, std::string* error);
    ~FilterLibrary();
    FilterLibrary(const FilterLibrary&) = delete;
    FilterLibrary& operator=(const FilterLibrary&) = delete;

    const EntryPoints& entry() const { return entry_; }
    VwGetRtnsFn getRtns() const { return getRtns_; }
    // An exported name looked up directly (VwGetSectionData and the like).
    void* Symbol(const char* name) const;
    const std::string& path() const { return path_; }

  private:
    FilterLibrary() = default;
    std::unique_ptr<ModuleLibrary> module_;
    VwGetRtnsFn getRtns_ = nullptr;
    EntryPoints entry_;
    std::string path_;
};

// The file name of the filter library on this platform.
const char* FilterFileName();

// The folder of the running executable, with a trailing separator.
std::string ExecutableFolder();

// The folder of the module (the executable or a shared library) that holds
// `address`, with a trailing separator; empty when the system cannot tell.
std::string ModuleFolder(const void* address);

// The filter beside the running executable; when there is none there, the
// filter in the installed library folder seen from the installed executable
// folder (../lib from bin/), if it is there.
std::string DefaultFilterPath();

}  // namespace sdb::host
