/*
 * Keeps the device objects in one table of slots and hands out numeric handles that are checked on
 * each lookup. AddObject, the Find functions and RemoveObject work on the table without locking
 * it, so their callers hold TableLock. Stock objects and the screen are created on first use and
 * take that lock themselves, so their first call must not come from code already holding it.
 * Failure countdowns, the bitmap limit and the call trace serve tests and are kept apart from the
 * table, as atomics or under the trace's own lock.
 */
#include "objects.h"

#include "fonts.h"
#include "pixel_memory.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace kodevice {
namespace {

// Handle value, in 32 bits as Windows keeps its handles (a 64-bit caller's
// upper half is ignored, as Windows ignores it): a tag in the top four bits,
// the slot's generation in the next twelve, the slot index + 1 in the low
// sixteen.  Small integers and stale handles never decode to a live slot.
constexpr uint32_t kTag = 0x4u << 28;
constexpr uint32_t kTagMask = 0xFu << 28;
constexpr uint32_t kIndexBits = 16;
constexpr uint32_t kGenerationMask = 0xFFF;
// Keeps index + 1 within sixteen bits, at most 65534, with 0 left to mean no slot.
constexpr uint32_t kMaxSlots = (1u << kIndexBits) - 2;

// Owns its object; an empty pointer marks a free slot. The generation outlives the object, which
// is how a handle to the previous occupant is told apart.
struct Slot {
    std::unique_ptr<Object> object;
    uint32_t generation = 1;
};

// lock guards the other members. freeSlots holds plain indices, not index + 1, and live leaves out
// stock objects.
struct Table {
    std::mutex lock;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    int live = 0;
};

Table &TheTable() {
    static Table table;
    return table;
}

// The first slot in its first generation gives 0x40000000 | 0x00010000 | 1 = 0x40010001.
void *Encode(uint32_t index, uint32_t generation) {
    const uint32_t value = kTag | ((generation & kGenerationMask) << kIndexBits) | (index + 1);
    return reinterpret_cast<void *>(static_cast<uintptr_t>(value));
}

// Null for anything but a live handle. The result points into the slots vector, so it must not be
// kept across an AddObject, which may move the slots.
Slot *Decode(const void *handle) {
    const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    if ((value & kTagMask) != kTag) return nullptr;
    const uint32_t index = value & ((1u << kIndexBits) - 1);
    const uint32_t generation = (value >> kIndexBits) & kGenerationMask;
    Table &table = TheTable();
    // Zero has to be refused before the index - 1 below, which would wrap around.
    if (index == 0 || index > table.slots.size()) return nullptr;
    Slot &slot = table.slots[index - 1];
    if (!slot.object || (slot.generation & kGenerationMask) != generation) return nullptr;
    return &slot;
}

// 0 stands for the default limit; in the countdowns that follow, 0 means no failure is pending.
std::atomic<uint64_t> bitmapLimit{0};
std::atomic<int> blitFailCountdown{0};
std::atomic<int> createDcFailCountdown{0};
std::atomic<int> selectBitmapFailCountdown{0};

// Counts a call down a failure countdown: true for the call that reaches 1.
bool ConsumeCountdown(std::atomic<int> &countdown) {
    int current = countdown.load();
    while (current > 0) {
        // A failed exchange reloads current and the loop tries again, so two threads never consume
        // the same count. Set to 3, the countdown lets two calls pass, returns true for the third
        // and then rests at 0.
        if (countdown.compare_exchange_weak(current, current - 1)) return current == 1;
    }
    return false;
}

struct Trace {
    std::mutex lock;
    bool recording = false;
    std::vector<KoTraceEntry> entries;
};

Trace &TheTrace() {
    static Trace trace;
    return trace;
}

// The largest bitmap made: a picture of 2^28 pixels at 32 bits where the
// address space has room for several (64-bit), 2^27 where it does not.
constexpr uint64_t kDefaultBitmapLimit = sizeof(void *) >= 8 ? uint64_t{1} << 30 : uint64_t{512} << 20;

}  // namespace

std::mutex &TableLock() { return TheTable().lock; }

// Takes ownership of the object in every case: with the table full it deletes it and returns null,
// so the caller must not touch it afterwards.
void *AddObject(Object *object) {
    Table &table = TheTable();
    uint32_t index;
    if (!table.freeSlots.empty()) {
        index = table.freeSlots.back();
        table.freeSlots.pop_back();
    } else {
        if (table.slots.size() >= kMaxSlots) {
            delete object;
            return nullptr;
        }
        index = static_cast<uint32_t>(table.slots.size());
        table.slots.emplace_back();
    }
    // Taken only after the table has grown, since emplace_back may move the slots.
    Slot &slot = table.slots[index];
    slot.object.reset(object);
    if (!object->stock) ++table.live;
    return Encode(index, slot.generation);
}

// The object sits on the heap, so its pointer survives growth of the table, but not RemoveObject.
Object *FindAnyObject(const void *handle) {
    Slot *slot = Decode(handle);
    return slot ? slot->object.get() : nullptr;
}

Object *FindObject(const void *handle, Kind kind) {
    Object *object = FindAnyObject(handle);
    return object && object->kind == kind ? object : nullptr;
}

// Ignores stale handles. Stock objects are not spared, merely left out of the live count, so
// callers that must keep them have to check first.
void RemoveObject(const void *handle) {
    Slot *slot = Decode(handle);
    if (!slot) return;
    Table &table = TheTable();
    if (!slot->object->stock) --table.live;
    slot->object.reset();
    // Makes outstanding handles stale: once 0x40010001 is removed, the slot's next object is
    // 0x40020001. Generations run from 1 to 4095 and then start at 1 again, skipping 0.
    slot->generation = (slot->generation + 1) & kGenerationMask;
    if (slot->generation == 0) slot->generation = 1;
    table.freeSlots.push_back(static_cast<uint32_t>(slot - table.slots.data()));
}

HBITMAP StockBitmap() {
    // The 1 x 1 bitmap every new memory DC starts with.
    static HBITMAP stock = [] {
        // Static because the surface merely points at the pixel and no owner keeps it alive.
        static uint32_t pixel = 0;
        auto *object = new Object(Kind::Bitmap);
        object->stock = true;
        object->bitmap.surface = Surface{reinterpret_cast<uint8_t *>(&pixel), 1, 1, 32, 4, true};
        std::lock_guard<std::mutex> guard(TableLock());
        return static_cast<HBITMAP>(AddObject(object));
    }();
    return stock;
}

HBRUSH StockBrush(int index) {
    static const COLORREF colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                      RGB(64, 64, 64), RGB(0, 0, 0)};
    static HBRUSH brushes[5] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard<std::mutex> guard(TableLock());
        for (int i = 0; i < 5; ++i) {
            auto *object = new Object(Kind::Brush);
            object->stock = true;
            object->brush.color = colors[i];
            brushes[i] = static_cast<HBRUSH>(AddObject(object));
        }
    });
    // The range check runs after the brushes exist; an index outside 0 to 4 gives null.
    return index >= 0 && index < 5 ? brushes[index] : nullptr;
}

HFONT StockFont() {
    // The font every new DC starts with: DejaVu Sans, 16 pixels per cell.
    static HFONT stock = [] {
        auto *object = new Object(Kind::Font);
        object->stock = true;
        object->font.logfont.lfHeight = 16;
        object->font.logfont.lfWeight = FW_NORMAL;
        std::strncpy(object->font.logfont.lfFaceName, "DejaVu Sans", LF_FACESIZE - 1);
        std::lock_guard<std::mutex> guard(TableLock());
        return static_cast<HFONT>(AddObject(object));
    }();
    return stock;
}

HWND DesktopWindow() {
    static HWND desktop = [] {
        auto *object = new Object(Kind::Window);
        object->stock = true;
        std::lock_guard<std::mutex> guard(TableLock());
        return static_cast<HWND>(AddObject(object));
    }();
    return desktop;
}

namespace {


// Creates the screen's bitmap object without pixels; ResizeScreen supplies them. The handle stays
// the same through every resize.
HBITMAP ScreenHandle() {
    static HBITMAP screen = [] {
        auto *object = new Object(Kind::Bitmap);
        object->stock = true;
        std::lock_guard<std::mutex> guard(TableLock());
        return static_cast<HBITMAP>(AddObject(object));
    }();
    return screen;
}

}  // namespace

HBITMAP ScreenBitmap() {
    static std::once_flag sized;
    // ResizeScreen uses ScreenHandle, not ScreenBitmap: calling back into this call_once from its
    // own initialiser would deadlock.
    std::call_once(sized, [] { ResizeScreen(1024, 768); });
    return ScreenHandle();
}

bool ResizeScreen(int width, int height) {
    // Refused before anything changes, so a failed resize keeps the old screen. The largest size
    // takes 16384 * 16384 * 4 bytes, 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    HBITMAP screen = ScreenHandle();
    std::lock_guard<std::mutex> guard(TableLock());
    Object *object = FindObject(screen, Kind::Bitmap);
    if (!object) return false;
    // The screen's pixels: 32-bit, top-down, black until drawn on.  A blit
    // still reading the old ones keeps them until it is done.
    auto pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    object->bitmap.surface = Surface{pixels->data(), width, height, 32, static_cast<ptrdiff_t>(width) * 4, true};
    // Moving the shared pointer leaves the vector's storage in place, so the address just stored
    // in the surface stays valid.
    object->bitmap.owner = std::move(pixels);
    return true;
}

uint64_t BitmapByteLimit() {
    uint64_t limit = bitmapLimit.load();
    return limit ? limit : kDefaultBitmapLimit;
}

bool ConsumeBlitFailure() { return ConsumeCountdown(blitFailCountdown); }
bool ConsumeCreateDCFailure() { return ConsumeCountdown(createDcFailCountdown); }
bool ConsumeSelectBitmapFailure() { return ConsumeCountdown(selectBitmapFailCountdown); }

void TraceCall(const char *name, std::initializer_list<int64_t> args, int64_t result) {
    Trace &trace = TheTrace();
    std::lock_guard<std::mutex> guard(trace.lock);
    if (!trace.recording) return;
    KoTraceEntry entry{};
    // Copies at most 31 characters into a zeroed entry, so the name is always terminated.
    // Arguments past the twelfth are dropped below.
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    for (int64_t arg : args) {
        if (entry.argCount == KO_TRACE_MAX_ARGS) break;
        entry.args[entry.argCount++] = arg;
    }
    entry.result = result;
    trace.entries.push_back(entry);
}

}  // namespace kodevice

using namespace kodevice;

extern "C" {

int KoDeviceLiveObjects(void) {
    std::lock_guard<std::mutex> guard(TableLock());
    return TheTable().live;
}

void KoDeviceFailBlit(int n) { blitFailCountdown.store(n > 0 ? n : 0); }
void KoDeviceFailCreateDC(int n) { createDcFailCountdown.store(n > 0 ? n : 0); }
void KoDeviceFailSelectBitmap(int n) { selectBitmapFailCountdown.store(n > 0 ? n : 0); }

void KoDeviceSetBitmapLimit(uint64_t bytes) { bitmapLimit.store(bytes); }

void KoDeviceCacheSizes(uint64_t *pixelBytes, uint64_t *glyphBytes, int *faces) {
    size_t glyphs = 0;
    int faceCount = 0;
    // Filled through locals so that each of the caller's pointers may be null.
    FontCacheSizes(&glyphs, &faceCount);
    if (pixelBytes) *pixelBytes = KeptPixelBytes();
    if (glyphBytes) *glyphBytes = glyphs;
    if (faces) *faces = faceCount;
}

BOOL KoDeviceSetScreenSize(int width, int height) {
    ScreenBitmap();  // the default size first, so it never replaces this one
    return ResizeScreen(width, height) ? TRUE : FALSE;
}

void KoDeviceTraceBegin(void) {
    Trace &trace = TheTrace();
    std::lock_guard<std::mutex> guard(trace.lock);
    trace.entries.clear();
    trace.recording = true;
}

void KoDeviceTraceEnd(void) {
    Trace &trace = TheTrace();
    std::lock_guard<std::mutex> guard(trace.lock);
    // The entries are kept; KoDeviceTraceBegin is what clears them.
    trace.recording = false;
}

int KoDeviceTraceLength(void) {
    Trace &trace = TheTrace();
    std::lock_guard<std::mutex> guard(trace.lock);
    return static_cast<int>(trace.entries.size());
}

BOOL KoDeviceTraceEntry(int index, KoTraceEntry *entry) {
    Trace &trace = TheTrace();
    std::lock_guard<std::mutex> guard(trace.lock);
    if (!entry || index < 0 || static_cast<size_t>(index) >= trace.entries.size()) return FALSE;
    *entry = trace.entries[static_cast<size_t>(index)];
    return TRUE;
}

}  // extern "C"
