Attribute VB_Name = "ko"
' ko.dll: raster effects on GDI device contexts.
' Made from the C header include\ko.h with each release: change ko.h, not this file.
' One module for VB6 and for 32- and 64-bit Office: load the ko.dll of the
' host's bitness (x86\ko.dll for VB6 and 32-bit Office, x64\ko.dll for 64-bit).
' Effects return 1 on success and 0 when a device operation fails;
' parameters are never rejected, only clamped into their ranges.
Option Explicit

' A point, as Win32's POINT (koScroll's offset).
Public Type KoPoint
    x As Long
    y As Long
End Type

' A rectangle, as Win32's RECT (koScroll's area).
Public Type KoRect
    Left As Long
    Top As Long
    Right As Long
    Bottom As Long
End Type

' Raster operations (koBitBlt, koStretchBlt)
Public Const KO_SRCCOPY As Long = &HCC0020&  ' the source
Public Const KO_SRCPAINT As Long = &HEE0086&  ' source OR destination
Public Const KO_SRCAND As Long = &H8800C6&  ' source AND destination
Public Const KO_SRCINVERT As Long = &H660046&  ' source XOR destination
Public Const KO_SRCERASE As Long = &H440328&  ' source AND NOT destination
Public Const KO_NOTSRCCOPY As Long = &H330008&  ' NOT source
Public Const KO_NOTSRCERASE As Long = &H1100A6&  ' NOT (source OR destination)
Public Const KO_MERGECOPY As Long = &HC000CA&  ' source AND the brush
Public Const KO_MERGEPAINT As Long = &HBB0226&  ' NOT source OR destination
Public Const KO_PATCOPY As Long = &HF00021&  ' the brush
Public Const KO_PATPAINT As Long = &HFB0A09&  ' the brush OR NOT source OR destination
Public Const KO_PATINVERT As Long = &H5A0049&  ' the brush XOR destination
Public Const KO_DSTINVERT As Long = &H550009&  ' NOT destination
Public Const KO_BLACKNESS As Long = &H42&  ' black
Public Const KO_WHITENESS As Long = &HFF0062&  ' white

' Text alignment (koText's align; add one of each kind)
Public Const KO_TA_LEFT As Long = 0  ' x is the left edge
Public Const KO_TA_RIGHT As Long = 2  ' x is the right edge
Public Const KO_TA_CENTER As Long = 6  ' x is the middle
Public Const KO_TA_TOP As Long = 0  ' y is the top
Public Const KO_TA_BOTTOM As Long = 8  ' y is the bottom
Public Const KO_TA_BASELINE As Long = 24  ' y is the base line
Public Const KO_TA_UPDATECP As Long = 1  ' draw at the current position and move it
Public Const KO_TA_RTLREADING As Long = 256  ' right-to-left reading order

' Light modes (koLight's mode)
Public Const KO_LIGHT_MIX As Long = 0  ' the pixel mixed toward the light colour
Public Const KO_LIGHT_ADD As Long = 1  ' adds the light, and amount per cent of the light weight
Public Const KO_LIGHT_MIX_ADD As Long = 2  ' the mix of mode 0 plus amount mixed toward the light
Public Const KO_LIGHT_GLOW As Long = 3  ' adds the light weight, amount, and amount mixed toward the light
Public Const KO_LIGHT_WHITE As Long = 4  ' adds the light weight and amount: white light

' Key colours (keyColor)
Public Const KO_NO_KEY As Long = -1  ' no pixel is transparent

#If VBA7 Then
' 1. The source over the destination with opacity alpha (0-255); keyColor pixels transparent, -1 for none.
Public Declare PtrSafe Function koAlphaBlend Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal alpha As Long, ByVal keyColor As Long, ByVal reserved As Long) As Long
' 2. Adds each channel of lightColor plus intensity (0-255) minus 255.
Public Declare PtrSafe Function koAmbientLight Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal lightColor As Long, ByVal intensity As Long, ByVal reserved As Long) As Long
' 3. A centre-weighted five-point mean of the source over the destination; the outer ring keeps the destination.
Public Declare PtrSafe Function koAntiAlias Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
' 4. The platform's BitBlt with these arguments; its result.
Public Declare PtrSafe Function koBitBlt Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal rop As Long) As Long
' 5. Each inner pixel becomes the mean of its 3 x 3 neighbours, in scan order.
Public Declare PtrSafe Function koBlur Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
' 6. Adds amount (-255 to 255) to every channel.
Public Declare PtrSafe Function koBrightness Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal amount As Long, ByVal reserved As Long) As Long
' 7. Packs cyan, magenta, yellow and black into a CMYK value (like CMYK()).
Public Declare PtrSafe Function koCMYK Lib "ko.dll" (ByVal cyan As Long, ByVal magenta As Long, ByVal yellow As Long, ByVal black As Long) As Long
' 8. Draws text in font and textColor blended over the rectangle with opacity alpha (0-255).
Public Declare PtrSafe Function koDrawText Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal text As String, ByVal textColor As Long, ByVal hFont As LongPtr, ByVal alpha As Long, ByVal reserved As Long) As Long
' 9. Grey relief from the differences with the upper-right neighbour; depth 0 to 4.
Public Declare PtrSafe Function koEmboss Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal depth As Double, ByVal reserved As Long) As Long
' 10. Emboss with the opposite sign; depth 0 to 4.
Public Declare PtrSafe Function koEngrave Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal depth As Double, ByVal reserved As Long) As Long
' 11. Each channel v becomes 255 * (v / 255) ^ (1 / gamma); gamma 0 to 10.
Public Declare PtrSafe Function koGamma Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal gamma As Double, ByVal reserved As Long) As Long
' 12. The blue byte of a colour (like GetBValue()).
Public Declare PtrSafe Function koGetBlue Lib "ko.dll" (ByVal color As Long) As Long
' 13. The green byte of a colour (like GetGValue()).
Public Declare PtrSafe Function koGetGreen Lib "ko.dll" (ByVal color As Long) As Long
' 14. The red byte of a colour (like GetRValue()).
Public Declare PtrSafe Function koGetRed Lib "ko.dll" (ByVal color As Long) As Long
' 15. Every pixel becomes the mean of its three channels.
Public Declare PtrSafe Function koGreyscale Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
' 16. Lines of lineColor every (spacing + 1) rows and columns, mixed by transparency (0 solid, 255 none).
Public Declare PtrSafe Function koGridelines Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal lineColor As Long, ByVal transparency As Long, ByVal spacing As Long, ByVal reserved As Long) As Long
' 17. A colour from hue, saturation and lightness (each 0 to 1).
Public Declare PtrSafe Function koHSLtoRGB Lib "ko.dll" (ByVal hue As Double, ByVal saturation As Double, ByVal lightness As Double) As Long
' 18. Adds (or for negative values subtracts) a colour of the hue wheel; hueShift -1 to 1.
Public Declare PtrSafe Function koHue Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal hueShift As Double, ByVal reserved As Long) As Long
' 19. Every channel becomes its distance from level (0-255).
Public Declare PtrSafe Function koInversion Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal level As Long, ByVal reserved As Long) As Long
' 20. The negative: every channel v becomes 255 - v.
Public Declare PtrSafe Function koInvert Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
' 21. A disc of lightColor of the given radius centred on (xCenter, yCenter); mode 0 to 4.
Public Declare PtrSafe Function koLight Lib "ko.dll" (ByVal hdc As LongPtr, ByVal xCenter As Long, ByVal yCenter As Long, ByVal lightColor As Long, ByVal radius As Long, ByVal intensity As Long, ByVal amount As Long, ByVal mode As Long) As Long
' 22. Square blocks of blockSize pixels from the bottom-left corner, each of one colour.
Public Declare PtrSafe Function koMosaic Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal blockSize As Long, ByVal reserved As Long) As Long
' 23. A palette-index colour reference (like PALETTEINDEX()).
Public Declare PtrSafe Function koPaletteIndex Lib "ko.dll" (ByVal index As Long) As Long
' 24. A palette-relative colour (like PALETTERGB()).
Public Declare PtrSafe Function koPaletteRGB Lib "ko.dll" (ByVal red As Long, ByVal green As Long, ByVal blue As Long) As Long
' 25. Rounds every channel down to a multiple of amount + 1; 255 or more gives black.
Public Declare PtrSafe Function koReduceColors Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal amount As Long, ByVal reserved As Long) As Long
' 26. Each pixel minus the pixel two rows up and two columns right, plus grey.
Public Declare PtrSafe Function koRelief Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
' 27. A square of the source scaled by scale (0-4), turned by angle degrees and blended with opacity alpha.
Public Declare PtrSafe Function koRender Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xCenter As Long, ByVal yCenter As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal alpha As Long, ByVal angle As Double, ByVal scale As Double, ByVal keyColor As Long, ByVal reserved As Long) As Long
' 28. Replaces every pixel of exactly oldColor with newColor.
Public Declare PtrSafe Function koReplaceColor Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal oldColor As Long, ByVal newColor As Long, ByVal reserved As Long) As Long
' 29. Replaces every pixel whose channels all lie closer than tolerance (0-255) to oldColor.
Public Declare PtrSafe Function koReplaceColors Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal oldColor As Long, ByVal newColor As Long, ByVal tolerance As Long, ByVal reserved As Long) As Long
' 30. A colour from red, green and blue (like RGB()).
Public Declare PtrSafe Function koRGB Lib "ko.dll" (ByVal red As Long, ByVal green As Long, ByVal blue As Long) As Long
' 31. Splits a colour into hue, saturation and lightness (each 0 to 1); returns 1.
Public Declare PtrSafe Function koRGBtoHSL Lib "ko.dll" (ByVal color As Long, ByRef hue As Double, ByRef saturation As Double, ByRef lightness As Double) As Long
' 32. A square of the source turned by angle degrees (clockwise) about its centre, centred on (xCenter, yCenter).
Public Declare PtrSafe Function koRotate Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xCenter As Long, ByVal yCenter As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal angle As Double, ByVal keyColor As Long, ByVal reserved As Long) As Long
' 33. Mixes every channel with the pixel's grey; saturation 0 (grey) to 255 (unchanged).
Public Declare PtrSafe Function koSaturation Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal saturation As Long, ByVal reserved As Long) As Long
' 34. Row and/or column lines of lineColor every (spacing + 1) pixels, mixed by transparency.
Public Declare PtrSafe Function koScanlines Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal lineColor As Long, ByVal transparency As Long, ByVal spacing As Long, ByVal horizontalLines As Long, ByVal verticalLines As Long, ByVal reserved As Long) As Long
' 35. The screen (with the cursor if showCursor) stretched into the rectangle; 0 for the screen's size.
Public Declare PtrSafe Function koScreenShot Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal showCursor As Long, ByVal reserved As Long) As Long
' 36. Copies the rectangle at (xSrc + lpOffset.x, ySrc + lpOffset.y) into lpRect, within hdc.
Public Declare PtrSafe Function koScroll Lib "ko.dll" (ByVal hdc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByRef lpOffset As KoPoint, ByRef lpRect As KoRect, ByVal reserved As Long) As Long
' 37. The source over the destination; keyColor pixels made transparent by transparency (0-255).
Public Declare PtrSafe Function koSemitransparentBlt Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal keyColor As Long, ByVal transparency As Long) As Long
' 38. ((255 - weight) * value1 + weight * value2) >> 8, rounding down (negative sums too); weight 0 gives value1, 255 value2.
Public Declare PtrSafe Function koShadeColors Lib "ko.dll" (ByVal value1 As Long, ByVal value2 As Long, ByVal weight As Long) As Long
' 39. The platform's StretchBlt with these arguments; its result.
Public Declare PtrSafe Function koStretchBlt Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal rop As Long) As Long
' 40. Sets hdc's text alignment and colour (they stay set) and draws text at (x, y).
Public Declare PtrSafe Function koText Lib "ko.dll" (ByVal hdc As LongPtr, ByVal x As Long, ByVal y As Long, ByVal text As String, ByVal textColor As Long, ByVal align As Long, ByVal reserved As Long) As Long
' 41. Mixes every channel toward toneColor by level (0 unchanged, 255 the tone colour).
Public Declare PtrSafe Function koTone Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal toneColor As Long, ByVal level As Long, ByVal reserved As Long) As Long
' 42. The source over the destination; pixels of keyColor let the destination show.
Public Declare PtrSafe Function koTransparentBlt Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal keyColor As Long) As Long
' 43. The source scaled by factor (0-16), keyed, centred on (xCenter, yCenter).
Public Declare PtrSafe Function koZoom Lib "ko.dll" (ByVal hdcDest As LongPtr, ByVal xCenter As Long, ByVal yCenter As Long, ByVal hdcSrc As LongPtr, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal factor As Double, ByVal keyColor As Long, ByVal reserved As Long) As Long
#Else
' VB6 and Office before 2010: the same declarations without PtrSafe.
Public Declare Function koAlphaBlend Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal alpha As Long, ByVal keyColor As Long, ByVal reserved As Long) As Long
Public Declare Function koAmbientLight Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal lightColor As Long, ByVal intensity As Long, ByVal reserved As Long) As Long
Public Declare Function koAntiAlias Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
Public Declare Function koBitBlt Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal rop As Long) As Long
Public Declare Function koBlur Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
Public Declare Function koBrightness Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal amount As Long, ByVal reserved As Long) As Long
Public Declare Function koCMYK Lib "ko.dll" (ByVal cyan As Long, ByVal magenta As Long, ByVal yellow As Long, ByVal black As Long) As Long
Public Declare Function koDrawText Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal text As String, ByVal textColor As Long, ByVal hFont As Long, ByVal alpha As Long, ByVal reserved As Long) As Long
Public Declare Function koEmboss Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal depth As Double, ByVal reserved As Long) As Long
Public Declare Function koEngrave Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal depth As Double, ByVal reserved As Long) As Long
Public Declare Function koGamma Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal gamma As Double, ByVal reserved As Long) As Long
Public Declare Function koGetBlue Lib "ko.dll" (ByVal color As Long) As Long
Public Declare Function koGetGreen Lib "ko.dll" (ByVal color As Long) As Long
Public Declare Function koGetRed Lib "ko.dll" (ByVal color As Long) As Long
Public Declare Function koGreyscale Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
Public Declare Function koGridelines Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal lineColor As Long, ByVal transparency As Long, ByVal spacing As Long, ByVal reserved As Long) As Long
Public Declare Function koHSLtoRGB Lib "ko.dll" (ByVal hue As Double, ByVal saturation As Double, ByVal lightness As Double) As Long
Public Declare Function koHue Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal hueShift As Double, ByVal reserved As Long) As Long
Public Declare Function koInversion Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal level As Long, ByVal reserved As Long) As Long
Public Declare Function koInvert Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
Public Declare Function koLight Lib "ko.dll" (ByVal hdc As Long, ByVal xCenter As Long, ByVal yCenter As Long, ByVal lightColor As Long, ByVal radius As Long, ByVal intensity As Long, ByVal amount As Long, ByVal mode As Long) As Long
Public Declare Function koMosaic Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal blockSize As Long, ByVal reserved As Long) As Long
Public Declare Function koPaletteIndex Lib "ko.dll" (ByVal index As Long) As Long
Public Declare Function koPaletteRGB Lib "ko.dll" (ByVal red As Long, ByVal green As Long, ByVal blue As Long) As Long
Public Declare Function koReduceColors Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal amount As Long, ByVal reserved As Long) As Long
Public Declare Function koRelief Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal reserved As Long) As Long
Public Declare Function koRender Lib "ko.dll" (ByVal hdcDest As Long, ByVal xCenter As Long, ByVal yCenter As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal alpha As Long, ByVal angle As Double, ByVal scale As Double, ByVal keyColor As Long, ByVal reserved As Long) As Long
Public Declare Function koReplaceColor Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal oldColor As Long, ByVal newColor As Long, ByVal reserved As Long) As Long
Public Declare Function koReplaceColors Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal oldColor As Long, ByVal newColor As Long, ByVal tolerance As Long, ByVal reserved As Long) As Long
Public Declare Function koRGB Lib "ko.dll" (ByVal red As Long, ByVal green As Long, ByVal blue As Long) As Long
Public Declare Function koRGBtoHSL Lib "ko.dll" (ByVal color As Long, ByRef hue As Double, ByRef saturation As Double, ByRef lightness As Double) As Long
Public Declare Function koRotate Lib "ko.dll" (ByVal hdcDest As Long, ByVal xCenter As Long, ByVal yCenter As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal angle As Double, ByVal keyColor As Long, ByVal reserved As Long) As Long
Public Declare Function koSaturation Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal saturation As Long, ByVal reserved As Long) As Long
Public Declare Function koScanlines Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal lineColor As Long, ByVal transparency As Long, ByVal spacing As Long, ByVal horizontalLines As Long, ByVal verticalLines As Long, ByVal reserved As Long) As Long
Public Declare Function koScreenShot Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal showCursor As Long, ByVal reserved As Long) As Long
Public Declare Function koScroll Lib "ko.dll" (ByVal hdc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByRef lpOffset As KoPoint, ByRef lpRect As KoRect, ByVal reserved As Long) As Long
Public Declare Function koSemitransparentBlt Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal keyColor As Long, ByVal transparency As Long) As Long
Public Declare Function koShadeColors Lib "ko.dll" (ByVal value1 As Long, ByVal value2 As Long, ByVal weight As Long) As Long
Public Declare Function koStretchBlt Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal rop As Long) As Long
Public Declare Function koText Lib "ko.dll" (ByVal hdc As Long, ByVal x As Long, ByVal y As Long, ByVal text As String, ByVal textColor As Long, ByVal align As Long, ByVal reserved As Long) As Long
Public Declare Function koTone Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal toneColor As Long, ByVal level As Long, ByVal reserved As Long) As Long
Public Declare Function koTransparentBlt Lib "ko.dll" (ByVal hdcDest As Long, ByVal xDest As Long, ByVal yDest As Long, ByVal width As Long, ByVal height As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal keyColor As Long) As Long
Public Declare Function koZoom Lib "ko.dll" (ByVal hdcDest As Long, ByVal xCenter As Long, ByVal yCenter As Long, ByVal hdcSrc As Long, ByVal xSrc As Long, ByVal ySrc As Long, ByVal srcWidth As Long, ByVal srcHeight As Long, ByVal factor As Double, ByVal keyColor As Long, ByVal reserved As Long) As Long
#End If
