// ko.dll exports each function by its plain name and by its ordinal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "device.h"
#include "ko.h"

namespace {

TEST(DllExports, NamesAndOrdinalsFindTheSameFunction) {
    HMODULE module = LoadLibraryA("ko.dll");
    ASSERT_NE(module, nullptr);
    const struct {
        int ordinal;
        const char *name;
    } exports[] = {
#include "def_exports.inc"
    };
    for (const auto &e : exports) {
        FARPROC byName = GetProcAddress(module, e.name);
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name;
    }
    auto rgb = reinterpret_cast<decltype(&koRGB)>(reinterpret_cast<void *>(GetProcAddress(module, "koRGB")));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb(256, -1, 300), 0x002CFF00u);
    EXPECT_EQ(GetProcAddress(module, "ClampChannel"), nullptr);
    FreeLibrary(module);
}

// Where the import thunk the linker made for a ko* call jumps: the thunk is
// "jmp *slot", the slot absolute on 32-bit and RIP-relative on 64-bit.
const void *ThunkTarget(const void *thunk) {
    const auto *code = static_cast<const uint8_t *>(thunk);
    if (code[0] != 0xFF || code[1] != 0x25) return nullptr;
    int32_t operand;
    std::memcpy(&operand, code + 2, sizeof operand);
#ifdef _WIN64
    const void *slot = code + 6 + operand;
#else
    const void *slot = reinterpret_cast<const void *>(static_cast<uintptr_t>(static_cast<uint32_t>(operand)));
#endif
    const void *target;
    std::memcpy(&target, slot, sizeof target);
    return target;
}

// The tests in this program exercise the DLL itself: their calls of the
// exports go through the import table into ko.dll.
TEST(DllExports, TheTestsCallTheExportsInTheDll) {
    HMODULE module = GetModuleHandleA("ko.dll");
    ASSERT_NE(module, nullptr);
    const struct {
        const char *name;
        const void *thunk;
    } calls[] = {{"koRGB", reinterpret_cast<const void *>(&koRGB)},
                 {"koBrightness", reinterpret_cast<const void *>(&koBrightness)},
                 {"koRotate", reinterpret_cast<const void *>(&koRotate)},
                 {"koDrawText", reinterpret_cast<const void *>(&koDrawText)}};
    for (const auto &call : calls) {
        EXPECT_EQ(ThunkTarget(call.thunk), reinterpret_cast<const void *>(GetProcAddress(module, call.name)))
            << call.name;
    }
}

}  // namespace
