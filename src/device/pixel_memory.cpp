#include "pixel_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kodevice {

namespace {

// A sanitizer must see every block freed, or it can't report a use after free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRecycle = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kRecycle = false;
#else
constexpr bool kRecycle = true;
#endif
#else
constexpr bool kRecycle = true;
#endif

constexpr size_t kSmallestRecycled = size_t{1} << 20;
constexpr size_t kMostKeptBytes = size_t{256} << 20;
constexpr int kSlots = 4;

struct Block {
    uint8_t *memory = nullptr;
    size_t bytes = 0;
};

struct Cache {
    std::mutex lock;
    Block blocks[kSlots];
    size_t keptBytes = 0;
};

Cache &TheCache() {
    static Cache cache;
    return cache;
}

}  // namespace

uint8_t *AllocatePixelMemory(size_t bytes) {
    if (kRecycle && bytes >= kSmallestRecycled) {
        Cache &cache = TheCache();
        uint8_t *reused = nullptr;
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            for (Block &block : cache.blocks) {
                if (block.memory && block.bytes == bytes) {
                    reused = block.memory;
                    cache.keptBytes -= bytes;
                    block = Block{};
                    break;
                }
            }
        }
        if (reused) {
            std::memset(reused, 0, bytes);
            return reused;
        }
    }
    return static_cast<uint8_t *>(std::calloc(bytes, 1));
}

void ReleasePixelMemory(uint8_t *memory, size_t bytes) {
    if (!memory) return;
    if (kRecycle && bytes >= kSmallestRecycled && bytes <= kMostKeptBytes) {
        Cache &cache = TheCache();
        uint8_t *evicted = nullptr;
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            // Make room: drop the first kept block until this one fits.
            for (Block &block : cache.blocks) {
                if (cache.keptBytes + bytes <= kMostKeptBytes) break;
                if (block.memory) {
                    std::free(evicted);
                    evicted = block.memory;
                    cache.keptBytes -= block.bytes;
                    block = Block{};
                }
            }
            for (Block &block : cache.blocks) {
                if (!block.memory && cache.keptBytes + bytes <= kMostKeptBytes) {
                    block = Block{memory, bytes};
                    cache.keptBytes += bytes;
                    memory = nullptr;
                    break;
                }
            }
        }
        std::free(evicted);
    }
    std::free(memory);
}

}  // namespace kodevice
