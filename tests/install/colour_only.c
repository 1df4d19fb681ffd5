/* A caller of the colour functions alone: it needs nothing of the device
   layer itself, so the linker may leave libkodevice out of it, and libko
   must find that library on its own. */
#include <stdio.h>

#include "ko.h"

int main(void) {
    if (koRGB(1, 2, 3) != 0x030201 || koGetGreen(0x00AA5511) != 0x55 || koShadeColors(0, 255, 128) != 127) {
        puts("wrong colour values");
        return 1;
    }
    return 0;
}
