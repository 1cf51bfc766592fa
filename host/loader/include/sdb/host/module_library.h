// A shared library of this project loaded at run time by file name, for a
// part that only some runs need (a library whose loading costs every run
// that does not use it): LoadLibrary on Windows, dlopen elsewhere.
#pragma once

#include <memory>
#include <string>

namespace sdb::host {

class ModuleLibrary {
  public:
    // Null, with a message in *error, when the library cannot be loaded.
    static std::unique_ptr<ModuleLibrary> Load(const std::string& path, std::string* error);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    // An exported name, or null.
    void* Symbol(const char* name) const;
    const std::string& path() const { return path_; }

  private:
    ModuleLibrary() = default;
    void* handle_ = nullptr;
    std::string path_;
};

// A module's table of routines: the library at `path` loaded into *module
// (which the caller keeps for as long as it uses the table) and its
// function `entry`, which takes nothing and hands the table, called.  Null,
// with a message in *error, when the library cannot be loaded or lacks it.
template <typename Routines>
const Routines* LoadRoutines(const std::string& path, const char* entry, std::unique_ptr<ModuleLibrary>* module,
                             std::string* error) {
    *module = ModuleLibrary::Load(path, error);
    if (*module == nullptr) return nullptr;
    using Entry = const Routines* (*)();
    const auto get = reinterpret_cast<Entry>((*module)->Symbol(entry));
    if (get == nullptr) {
        *error = path + " has no " + entry + ": it is no module of this build";
        module->reset();
        return nullptr;
    }
    return get();
}

// The file name of this project's library NAME on this platform:
// libNAME.so, or NAME.dll.
std::string LibraryFileName(const std::string& name);

// Where a library of this project lies for a program or library in `folder`
// (ExecutableFolder, ModuleFolder; with a trailing separator): beside it;
// when it is not there, in the installed library folder seen from an
// installed executable folder (../lib from bin/), if it is there.
std::string LibraryPathIn(const std::string& folder, const std::string& fileName);

// The path of this project's library NAME for the running program:
// LibraryPathIn(ExecutableFolder(), LibraryFileName(name)).
std::string LibraryPathForProgram(const std::string& name);

}  // namespace sdb::host
