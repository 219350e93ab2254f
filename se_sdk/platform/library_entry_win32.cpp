// The Windows library entry point: it keeps the library's instance handle
// and always reports success.
#if defined(_WIN32)
#include <windows.h>

namespace se {
HINSTANCE g_library_instance = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    se::g_library_instance = instance;
    return TRUE;
}
#endif
