/* A caller built for the MSVC ABI (clang --target=*-windows-msvc) and linked
   by lld-link at its defaults (/safeseh on x86) against the package's
   ko.lib alone: no C runtime, its entry point main.  Its exit code counts
   the calls that gave a wrong result; a call whose argument words didn't
   match would unbalance the stack and crash it. */
#include "ko.h"

/* The C runtime defines this where a program uses floating point. */
int _fltused;

int main(void) {
    int failures = 0;
    double hue = -1, saturation = -1, lightness = -1;
    if (koRGB(1, 2, 3) != 0x030201) ++failures;
    if (koGetGreen(0x030201) != 2) ++failures;
    if (koHSLtoRGB(0.0, 1.0, 0.5) != 0x0000FF) ++failures;
    koRGBtoHSL(0x0000FF, &hue, &saturation, &lightness);
    if (hue != 0.0 || saturation != 1.0 || lightness != 0.5) ++failures;
    if (koShadeColors(0, 255, 128) != 127) ++failures;
    /* An effect on no device context fails cleanly: 0. */
    if (koHue(0, 0, 0, 4, 4, 0, 0, 0, 4, 4, 0.25, 0) != 0) ++failures;
    return failures;
}
