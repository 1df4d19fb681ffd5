// The shared library exports the library's functions by name and nothing of
// its insides.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "ko.h"

namespace {

// Holds the loaded library for one test and closes it on every way out, a failed ASSERT included.
// Function pointers taken from the handle are valid only while this object lives.
struct Library {
    void *handle = dlopen(KO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ~Library() {
        if (handle) dlclose(handle);
    }
};

TEST(LibraryExports, EveryExportIsCallableByName) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    auto rgb = reinterpret_cast<decltype(&koRGB)>(dlsym(library.handle, "koRGB"));
    auto shade = reinterpret_cast<decltype(&koShadeColors)>(dlsym(library.handle, "koShadeColors"));
    auto cmyk = reinterpret_cast<decltype(&koCMYK)>(dlsym(library.handle, "koCMYK"));
    ASSERT_TRUE(rgb && shade && cmyk);
    // The first argument lands in the lowest byte: 255 gives 0xFF, 128 gives 0x80 above it. koCMYK
    // packs the other way round, with its first argument in the highest byte.
    EXPECT_EQ(rgb(255, 128, 0), 0x000080FFu);
    EXPECT_EQ(shade(0, 255, 128), 127);
    EXPECT_EQ(cmyk(1, 2, 3, 4), 0x01020304u);
    const struct {
        int ordinal;
        const char *name;
    } exports[] = {
#include "def_exports.inc"
    };
    for (const auto &e : exports) EXPECT_NE(dlsym(library.handle, e.name), nullptr) << e.name;
    for (const char *name : {"ClampChannel", "ReadPixelWord", "DllMain", "HueToChannel", "FilterPass"})
        EXPECT_EQ(dlsym(library.handle, name), nullptr) << name;
}

}  // namespace
