// The module entry: loading and unloading do nothing, because the library
// holds nothing between calls.
#include "device.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
