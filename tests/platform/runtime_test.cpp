// The ground every other suite stands on: the test executable runs (under
// wine for the Windows build), the build put the filter and the host
// libraries beside it, and the filter loads by name and pulls in the host
// libraries itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sdb/host/filter_library.h"
#include "sdb/host_abi.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* kHostLibraries[] = {"hargen.dll", "tomplex.dll"};

bool LoadedInProcess(const char* name) {
    return GetModuleHandleA(name) != nullptr;
}
#else
constexpr const char* kHostLibraries[] = {"libhargen.so", "libtomplex.so"};

bool LoadedInProcess(const char* name) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}
#endif

TEST(Runtime, IsA64BitProcess) {
    EXPECT_EQ(sizeof(void*), 8u);
}

TEST(Runtime, ProductsLieBesideTheExecutable) {
    const std::string folder = sdb::host::ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + sdb::host::FilterFileName())) << folder;
    for (const char* library : kHostLibraries) {
        EXPECT_TRUE(std::filesystem::exists(folder + library)) << folder << library;
    }
}

TEST(Runtime, FilterLoadsByNameAndBringsItsHostLibraries) {
    for (const char* library : kHostLibraries) {
        ASSERT_FALSE(LoadedInProcess(library)) << library << " is loaded before the filter";
    }
    std::string error;
    const auto filter = sdb::host::FilterLibrary::Load(sdb::host::DefaultFilterPath(), &error);
    ASSERT_NE(filter, nullptr) << error;
    for (const char* library : kHostLibraries) {
        EXPECT_TRUE(LoadedInProcess(library)) << library << " was not loaded with the filter";
    }
    uint16_t fileId = 0;
    EXPECT_EQ(filter->entry().getInfo(&fileId, 7), 1);
    EXPECT_EQ(fileId, SDB_FILE_ID);
}

}  // namespace
