/*
 * Test control of the native device layer.  None of this exists on Windows:
 * code that includes this header is native-only.
 */
#ifndef KO_DEVICE_KODEVICE_H
#define KO_DEVICE_KODEVICE_H

#include "windows.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Objects created and not yet deleted: DCs, bitmaps, brushes (stock objects
   are not counted). */
KODEVICE_API int KoDeviceLiveObjects(void);

/* The n-th BitBlt/StretchBlt/PatBlt from now returns FALSE without drawing
   (n = 1: the next one).  n <= 0 cancels a pending failure. */
KODEVICE_API void KoDeviceFailBlit(int n);

/* The n-th CreateCompatibleDC from now returns NULL; n <= 0 cancels. */
KODEVICE_API void KoDeviceFailCreateDC(int n);

/* The n-th selection of a bitmap (SelectObject) from now returns NULL and
   selects nothing; n <= 0 cancels. */
KODEVICE_API void KoDeviceFailSelectBitmap(int n);

/* What the layer's caches hold now: pixel memory kept for reuse, rendered
   glyphs (bytes of coverage), font faces loaded.  Any pointer may be NULL. */
KODEVICE_API void KoDeviceCacheSizes(uint64_t *pixelBytes, uint64_t *glyphBytes, int *faces);

/* Largest pixel memory one bitmap may have, in bytes; creation beyond it
   fails.  0 restores the default (512 MiB). */
KODEVICE_API void KoDeviceSetBitmapLimit(uint64_t bytes);

/* Resizes the virtual screen (default 1024 x 768) and clears it to black;
   FALSE for sizes it cannot hold.  Its content is drawn through GetDC. */
KODEVICE_API BOOL KoDeviceSetScreenSize(int width, int height);

/* Whether the resampling and glyph-blending loops take their AVX2 forms
   (TRUE) or their SSE2 ones (FALSE). */
KODEVICE_API BOOL KoDeviceUsesAvx2(void);

/* Limits those loops to SSE2 (TRUE) or lets them take AVX2 where the CPU
   has it (FALSE, the default); returns KoDeviceUsesAvx2() after. */
KODEVICE_API BOOL KoDeviceLimitToSse2(BOOL sse2Only);

/* One traced call: its name, its arguments as integers (handles as their
   values) and its result. */
#define KO_TRACE_MAX_ARGS 12
typedef struct KoTraceEntry {
    char name[32];
    int argCount;
    int64_t args[KO_TRACE_MAX_ARGS];
    int64_t result;
} KoTraceEntry;

/* Starts recording device operations into an empty trace. */
KODEVICE_API void KoDeviceTraceBegin(void);
/* Stops recording; the trace stays readable until the next begin. */
KODEVICE_API void KoDeviceTraceEnd(void);
KODEVICE_API int KoDeviceTraceLength(void);
/* Copies entry `index` into `entry`; FALSE when there is no such entry. */
KODEVICE_API BOOL KoDeviceTraceEntry(int index, KoTraceEntry *entry);

#ifdef __cplusplus
}
#endif

#endif
