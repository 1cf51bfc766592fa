#include "uchardet_library.h"

#include <memory>
#include <string>

#include "sdb/host/filter_library.h"
#include "sdb/host/module_library.h"

namespace sdb::host {

const SdbUchardetRoutines* Uchardet() {
    static std::unique_ptr<ModuleLibrary> module;
    static const SdbUchardetRoutines* const routines = []() -> const SdbUchardetRoutines* {
    // Beside the host library itself (the shared one, or the program the
    // static one is built into), else in the installed library folder.
#ifdef SDB_HOST_SHARED
        const std::string folder = ModuleFolder(reinterpret_cast<const void*>(&Uchardet));
#else
        const std::string folder = ExecutableFolder();
#endif
        std::string error;
        return LoadRoutines<SdbUchardetRoutines>(LibraryPathIn(folder, LibraryFileName(SDB_UCHARDET_MODULE_NAME)),
                                                 "sdbhost_uchardet_routines", &module, &error);
    }();
    return routines;
}

}  // namespace sdb::host
