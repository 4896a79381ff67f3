// The library's load notification: nothing is set up or torn down, so
// loading never fails because of the plugin.
#ifdef _WIN32
#include "platform/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#endif
