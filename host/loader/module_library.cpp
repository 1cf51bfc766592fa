/*
 * Loads a shared library by name, looks up its exports and works out where the project's libraries
 * lie. The platform's loader calls sit behind three helpers with one signature on both sides, so
 * ModuleLibrary itself has no conditional code. The handle belongs to the ModuleLibrary object,
 * and pointers from Symbol must not be used after it is destroyed.
 */
#include "sdb/host/module_library.h"

#include "sdb/host/files.h"
#include "sdb/host/filter_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace sdb::host {

namespace {

#ifdef _WIN32
void* OpenLibrary(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryW(PathFromUtf8(path).c_str());
    if (module == nullptr) *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void*>(module);
}
void* LookUp(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void CloseLibrary(void* handle) {
    FreeLibrary(static_cast<HMODULE>(handle));
}
#else
void* OpenLibrary(const std::string& path, std::string* error) {
    // RTLD_NOW makes an unresolved function fail here, with a message, instead of at its first
    // call; RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message when read, so it is called once and kept.
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    }
    return handle;
}
void* LookUp(void* handle, const char* name) {
    return dlsym(handle, name);
}
void CloseLibrary(void* handle) {
    dlclose(handle);
}
bool IsThere(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}
#endif

}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::Load(const std::string& path, std::string* error) {
    std::unique_ptr<ModuleLibrary> library(new ModuleLibrary());
    library->path_ = path;
    library->handle_ = OpenLibrary(path, error);
    // The destructor then runs with a null handle and closes nothing.
    if (library->handle_ == nullptr) return nullptr;
    return library;
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr) CloseLibrary(handle_);
}

void* ModuleLibrary::Symbol(const char* name) const {
    return LookUp(handle_, name);
}

std::string LibraryFileName(const std::string& name) {
#ifdef _WIN32
    return name + ".dll";
#else
    return "lib" + name + ".so";
#endif
}

std::string LibraryPathIn(const std::string& folder, const std::string& fileName) {
    const std::string beside = folder + fileName;
#ifdef SDB_INSTALLED_LIBRARY_FOLDER
    // An installed tool lies in bin/ and the libraries in the library folder.
    if (!IsThere(beside)) {
        // With "../lib" as the macro, "/opt/bin/" and "libx.so" give "/opt/bin/../lib/libx.so".
        const std::string installed = folder + SDB_INSTALLED_LIBRARY_FOLDER + "/" + fileName;
        if (IsThere(installed)) return installed;
    }
#endif
    // Returned even when neither file exists, so a failed load names this path.
    return beside;
}

std::string LibraryPathForProgram(const std::string& name) {
    return LibraryPathIn(ExecutableFolder(), LibraryFileName(name));
}

}  // namespace sdb::host
