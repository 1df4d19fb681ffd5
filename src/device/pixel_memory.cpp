#include "pixel_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#endif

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
constexpr size_t kMostKeptBytes = size_t{128} << 20;
constexpr int kSlots = 16;  // a batch of pictures done side by side frees many of one size

struct Block {
    uint8_t *memory = nullptr;
    size_t bytes = 0;
    uint64_t kept = 0;  // when it was kept: the least recent goes first
};

struct Cache {
    std::mutex lock;
    Block blocks[kSlots];
    size_t keptBytes = 0;
    uint64_t clock = 0;
};

Cache &TheCache() {
    static Cache cache;
    return cache;
}

// Fresh zero-filled memory, in ordinary pages: asked for in huge pages, a
// block came out slower on the whole, the kernel compacting memory to find
// them after another program had freed its own.  A large block has its
// pages made by the kernel at once, as it is mapped: a fault taken for each
// page as the pixels are first written cost a whole picture's effect as
// much again.
#if defined(__linux__)
constexpr size_t kSmallestPopulated = size_t{4} << 20;
#endif

uint8_t *Fresh(size_t bytes) {
#if defined(__linux__)
    if (bytes >= kSmallestPopulated) {
        void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return memory == MAP_FAILED ? nullptr : static_cast<uint8_t *>(memory);
    }
#endif
    return static_cast<uint8_t *>(std::calloc(bytes, 1));
}

// Gives back what Fresh made.
void Return(uint8_t *memory, size_t bytes) {
#if defined(__linux__)
    if (bytes >= kSmallestPopulated) {
        if (memory) munmap(memory, bytes);
        return;
    }
#endif
    (void)bytes;
    std::free(memory);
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
    return Fresh(bytes);
}

void ReleasePixelMemory(uint8_t *memory, size_t bytes) {
    if (!memory) return;
    if (kRecycle && bytes >= kSmallestRecycled && bytes <= kMostKeptBytes) {
        Cache &cache = TheCache();
        Block evicted[kSlots] = {};
        {
            std::lock_guard<std::mutex> guard(cache.lock);
            // Make room, least recently kept first, until this block fits
            // the budget and has a slot: a new size always gets in.
            auto freeSlot = [&]() -> Block * {
                for (Block &block : cache.blocks)
                    if (!block.memory) return &block;
                return nullptr;
            };
            for (int dropped = 0; cache.keptBytes + bytes > kMostKeptBytes || !freeSlot(); ++dropped) {
                Block *oldest = nullptr;
                for (Block &block : cache.blocks)
                    if (block.memory && (!oldest || block.kept < oldest->kept)) oldest = &block;
                evicted[dropped] = *oldest;
                cache.keptBytes -= oldest->bytes;
                *oldest = Block{};
            }
            *freeSlot() = Block{memory, bytes, ++cache.clock};
            cache.keptBytes += bytes;
            memory = nullptr;
        }
        for (const Block &block : evicted) Return(block.memory, block.bytes);
    }
    Return(memory, bytes);
}

size_t KeptPixelBytes() {
    Cache &cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    return cache.keptBytes;
}

}  // namespace kodevice
