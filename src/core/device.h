// The one door to the platform.  On Windows this is the system's GDI and
// USER; on Linux the same names come from our own device layer, whose
// <windows.h> sits first on the include path.  Nothing else in the library
// includes a platform header.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
#include <windows.h>
