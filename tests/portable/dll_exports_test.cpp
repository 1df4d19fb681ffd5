// ko.dll exports each function by its plain name and by its ordinal.
#include <gtest/gtest.h>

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

}  // namespace
