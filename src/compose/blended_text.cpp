// Blended text: a line drawn in the caller's font and colour on a white
// layer, white counting as transparent, blended over the destination.  A
// CompositePass whose layer is filled white and written on, both buffers
// against the destination DC.
#include <cstring>

#include "blend_routines.h"
#include "pixel_routines.h"
#include "ko.h"
#include "numbers.h"
#include "passes.h"

extern "C" {

KO_EXPORT int32_t KO_API koDrawText(HDC hdcDest, int32_t xDest, int32_t yDest, int32_t width, int32_t height,
                                    const char *text, COLORREF textColor, HFONT hFont, int32_t alpha,
                                    int32_t /*reserved*/) {
    const int32_t weight = ko::ClampInt(alpha, 0, 255);
    const char *line = text ? text : "";  // a NULL text is the empty string
    const size_t length = std::strlen(line);
    const int lineLength = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
    const ko::CompositePlan plan{width,
                                 height,
                                 hdcDest,
                                 hdcDest,
                                 ko::FillKind::HalftoneStretch,
                                 ko::FillBlit{hdcDest, xDest, yDest, width, height, WHITENESS},
                                 ko::FillBlit{hdcDest, xDest, yDest, width, height},
                                 ko::Output::Layer,
                                 ko::WriteBack{hdcDest, xDest, yDest, width, height}};
    // The caller's font replaces the memory DC's default, which is the
    // system's and is left alone; a font that can't be selected leaves the
    // default in place.  A handle of another kind (a bitmap, say) is never
    // selected: it would replace the layer and take the text into the
    // caller's object.  The DC's other text settings keep their defaults.
    const bool isFont = hFont && GetObjectType(hFont) == OBJ_FONT;
    auto drawText = [&](HDC context) {
        if (isFont) SelectObject(context, hFont);
        SetTextColor(context, textColor);
        TextOutA(context, 0, 0, line, lineLength);
    };
    return ko::CompositePass(plan,
                             [=](ko::Pixels background, ko::Pixels layer) {
                                 ko::BlendLayerOverBackground(background, layer, weight, RGB(255, 255, 255));
                             },
                             drawText);
}

}  // extern "C"
