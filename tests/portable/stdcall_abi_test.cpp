// Every export called the way a 32-bit stdcall caller such as VB calls it:
// the arguments pushed as 32-bit words (a double as two), a call through the
// address GetProcAddress gives, and the stack pointer compared before the
// pushes and after the call. A callee that removes another number of words
// than its declaration says unbalances every caller's stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "device.h"
#include "ko.h"
#include "test_surface.h"

// Pushes words[count - 1] .. words[0], calls fn, stores what it returns in
// *result and gives how far the stack pointer moved from before the pushes
// to after the call: 0 when the callee removed exactly its words. With
// callerPops the words are removed after the call too, as a cdecl caller
// does. The stack is 16-byte aligned at the call.
extern "C" int32_t __cdecl CallWithWords(const void *fn, const uint32_t *words, uint32_t count, uint32_t callerPops,
                                         uint32_t *result);

asm(R"(
    .text
    .globl _CallWithWords
    .def _CallWithWords; .scl 2; .type 32; .endef
_CallWithWords:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
    movl %esp, %eax
    leal (,%ecx,4), %edx
    subl %edx, %eax
    andl $15, %eax
    subl %eax, %esp
    movl %esp, %edi
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  call *8(%ebp)
    movl 24(%ebp), %ecx
    movl %eax, (%ecx)
    cmpl $0, 20(%ebp)
    je 3f
    movl 16(%ebp), %ecx
    leal (%esp,%ecx,4), %esp
3:  movl %esp, %eax
    subl %edi, %eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace {

using kotest::TestSurface;

// One argument as the words a stdcall caller pushes for it.
template <class T>
void PutWords(std::vector<uint32_t> &words, T value) {
    if constexpr (std::is_same_v<T, double>) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        words.push_back(static_cast<uint32_t>(bits));
        words.push_back(static_cast<uint32_t>(bits >> 32));
    } else if constexpr (std::is_pointer_v<T>) {
        words.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) == 4, "every other argument is one 32-bit word");
        words.push_back(static_cast<uint32_t>(value));
    }
}

// The words of a call, typed by the export's own prototype in ko.h.
template <class R, class... P>
std::vector<uint32_t> ArgumentWords(R(__stdcall *)(P...), std::type_identity_t<P>... arguments) {
    std::vector<uint32_t> words;
    (PutWords<P>(words, arguments), ...);
    return words;
}

struct TableEntry {
    int ordinal;
    const char *name;
    uint32_t words;
};
const TableEntry kTable[] = {
#include "export_table.inc"
};

struct Call {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t expected;  // what the same call returns through the compiler's own stdcall call
};

// How far a call leaves the stack pointer from where it was; *result gets
// what the callee returned.
int32_t StackShift(const void *fn, const std::vector<uint32_t> &words, bool callerPops, uint32_t *result) {
    return CallWithWords(fn, words.data(), static_cast<uint32_t>(words.size()), callerPops ? 1u : 0u, result);
}

extern "C" int32_t __cdecl AddThree(int32_t a, int32_t b, int32_t c) { return a + b + c; }

class StdcallAbi : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = GetModuleHandleA("ko.dll");
        ASSERT_NE(module_, nullptr);
        ASSERT_TRUE(dst_.Valid() && src_.Valid());
        dst_.FillPattern(1);
        src_.FillPattern(2);
    }
    const void *Export(const char *name) const {
        return reinterpret_cast<const void *>(GetProcAddress(module_, name));
    }

    HMODULE module_ = nullptr;
    TestSurface dst_{24, 20};
    TestSurface src_{24, 20};
};

TEST_F(StdcallAbi, EveryExportRemovesExactlyItsArgumentWords) {
    HDC d = dst_.Dc(), s = src_.Dc();
    double hue = -1, saturation = -1, lightness = -1;
    POINT offset{1, 2};
    RECT rect{0, 0, 8, 6};
    const char *text = "Stack";
    HFONT font = nullptr;
    const COLORREF key = koRGB(255, 0, 255);
    // Every drawing call covers a part of the 24 x 20 surfaces at 1:1.
#define KO_CALL(name, ...) Call{#name, ArgumentWords(&name, __VA_ARGS__), static_cast<uint32_t>(name(__VA_ARGS__))}
    const std::vector<Call> calls = {
        KO_CALL(koAlphaBlend, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 128, key, 0),
        KO_CALL(koAmbientLight, d, 1, 1, 10, 9, s, 0, 0, 10, 9, koRGB(255, 200, 0), 100, 0),
        KO_CALL(koAntiAlias, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 0),
        KO_CALL(koBitBlt, d, 2, 2, 8, 8, s, 1, 1, SRCCOPY),
        KO_CALL(koBlur, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 0),
        KO_CALL(koBrightness, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 40, 0),
        KO_CALL(koCMYK, 10, 20, 30, 40),
        KO_CALL(koDrawText, d, 0, 0, 24, 20, text, koRGB(0, 0, 255), font, 160, 0),
        KO_CALL(koEmboss, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 1.5, 0),
        KO_CALL(koEngrave, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 2.5, 0),
        KO_CALL(koGamma, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 1.8, 0),
        KO_CALL(koGetBlue, 0x00112233u),
        KO_CALL(koGetGreen, 0x00112233u),
        KO_CALL(koGetRed, 0x00112233u),
        KO_CALL(koGreyscale, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 0),
        KO_CALL(koGridelines, d, 1, 1, 10, 9, s, 0, 0, 10, 9, koRGB(0, 255, 0), 100, 3, 0),
        KO_CALL(koHSLtoRGB, 0.6, 0.7, 0.4),
        KO_CALL(koHue, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 0.25, 0),
        KO_CALL(koInversion, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 100, 0),
        KO_CALL(koInvert, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 0),
        KO_CALL(koLight, d, 12, 10, koRGB(255, 255, 200), 7, 200, 30, 3),
        KO_CALL(koMosaic, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 3, 0),
        KO_CALL(koPaletteIndex, 7),
        KO_CALL(koPaletteRGB, 10, 20, 30),
        KO_CALL(koReduceColors, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 4, 0),
        KO_CALL(koRelief, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 0),
        KO_CALL(koRender, d, 12, 10, s, 0, 0, 9, 9, 128, 30.0, 1.5, key, 0),
        KO_CALL(koReplaceColor, d, 1, 1, 10, 9, s, 0, 0, 10, 9, src_.Pixel(0, 0), koRGB(1, 2, 3), 0),
        KO_CALL(koReplaceColors, d, 1, 1, 10, 9, s, 0, 0, 10, 9, src_.Pixel(0, 0), koRGB(1, 2, 3), 40, 0),
        KO_CALL(koRGB, 10, 20, 30),
        KO_CALL(koRGBtoHSL, koRGB(200, 100, 50), &hue, &saturation, &lightness),
        KO_CALL(koRotate, d, 12, 10, s, 0, 0, 9, 9, 45.0, key, 0),
        KO_CALL(koSaturation, d, 1, 1, 10, 9, s, 0, 0, 10, 9, 60, 0),
        KO_CALL(koScanlines, d, 1, 1, 10, 9, s, 0, 0, 10, 9, koRGB(0, 0, 0), 50, 1, -1, 0, 0),
        KO_CALL(koScreenShot, d, 0, 0, 8, 6, 0, 0),
        KO_CALL(koScroll, d, 2, 2, &offset, &rect, 0),
        KO_CALL(koSemitransparentBlt, d, 1, 1, 10, 9, s, 0, 0, 10, 9, key, 100),
        KO_CALL(koShadeColors, 10, 200, 100),
        KO_CALL(koStretchBlt, d, 0, 0, 12, 10, s, 0, 0, 12, 10, SRCCOPY),
        KO_CALL(koText, d, 2, 2, text, koRGB(255, 0, 0), 0, 0),
        KO_CALL(koTone, d, 1, 1, 10, 9, s, 0, 0, 10, 9, koRGB(120, 80, 40), 100, 0),
        KO_CALL(koTransparentBlt, d, 1, 1, 10, 9, s, 0, 0, 10, 9, key),
        KO_CALL(koZoom, d, 12, 10, s, 0, 0, 8, 8, 1.5, key, 0),
    };
#undef KO_CALL

    ASSERT_EQ(calls.size(), std::size(kTable));
    for (const auto &entry : kTable) {
        SCOPED_TRACE(entry.name);
        const Call *call = nullptr;
        for (const auto &c : calls)
            if (std::string(c.name) == entry.name) call = &c;
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->words.size(), entry.words) << "ko.h and the export table disagree";
        const void *fn = Export(entry.name);
        ASSERT_NE(fn, nullptr);
        uint32_t result = 0xDEADBEEF;
        EXPECT_EQ(StackShift(fn, call->words, false, &result), 0);
        EXPECT_EQ(result, call->expected);
    }
    // The addresses passed as words were written through.
    EXPECT_GE(hue, 0.0);
    EXPECT_GT(saturation, 0.0);
    EXPECT_GT(lightness, 0.0);
}

// The measurement itself sees an imbalance in either direction.
TEST_F(StdcallAbi, TheCheckSeesACallerOrCalleeThatPopsWrongly) {
    uint32_t result = 0;
    // A cdecl function leaves its three words for the caller.
    const std::vector<uint32_t> three = {1, 2, 40};
    EXPECT_EQ(StackShift(reinterpret_cast<const void *>(&AddThree), three, false, &result), -12);
    EXPECT_EQ(result, 43u);
    // A caller that declared koRGB cdecl removes the words koRGB already removed.
    EXPECT_EQ(StackShift(Export("koRGB"), ArgumentWords(&koRGB, 1, 2, 3), true, &result), 12);
    EXPECT_EQ(result, koRGB(1, 2, 3));
    // A declaration with one word too many leaves it on the stack.
    EXPECT_EQ(StackShift(Export("koRGB"), {1, 2, 3, 4}, false, &result), -4);
}

}  // namespace
