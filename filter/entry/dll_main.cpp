// The library needs no work of its own when it is loaded or unloaded.
#include <windows.h>

// The loader's entry point of a DLL (windows.h does not declare it).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID);

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
