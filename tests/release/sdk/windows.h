/* A stand-in for the Windows SDK's windows.h when a caller is built for the
   MSVC ABI here, where no SDK is installed: the types ko.h names, with the
   SDK's sizes and layouts.  A real caller includes the SDK's own. */
#ifndef KO_TEST_SDK_WINDOWS_H
#define KO_TEST_SDK_WINDOWS_H

typedef unsigned long DWORD;
typedef DWORD COLORREF;
typedef long LONG;
typedef struct HDC__ *HDC;
typedef struct HFONT__ *HFONT;
typedef struct tagPOINT {
    LONG x, y;
} POINT;
typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT;

#endif
