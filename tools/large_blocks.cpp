// The native tool's large buffers (a picture's pixels, a file's bytes) are
// asked for in huge pages: a 12-megapixel picture then faults a few dozen
// times instead of twelve thousand, which otherwise costs more than the
// effect.  Everything else is as the library's own operator new does it.
#include <cstdint>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KO_TOOL_OWN_NEW 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KO_TOOL_OWN_NEW 0
#endif
#endif
#ifndef KO_TOOL_OWN_NEW
#define KO_TOOL_OWN_NEW 1
#endif

#if KO_TOOL_OWN_NEW
void *operator new(std::size_t size) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    void *memory = std::malloc(size ? size : 1);
    while (!memory) {
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        memory = std::malloc(size ? size : 1);
    }
    if (size >= 2 * kHugePage) {
        // The whole huge pages inside the block.
        const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + size) & ~(kHugePage - 1);
        if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    }
    return memory;
}

void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
#endif
