Attribute VB_Name = "KoHelpers"
' What a program needs around ko.dll's calls, for VB6 and 32- and 64-bit
' Office alike: loading ko.dll from a folder, a picture file (PNG, JPEG,
' TIFF, BMP, GIF) in a memory device context and a device context saved as
' one, a device context back into a StdPicture, the device context of a
' window or UserForm, and releasing them.  The picture files go through
' GDI+'s flat API, which every Windows since XP has.  Import it beside
' ko.bas (the exports and the named constants) or with a reference to
' ko.tlb: it needs neither.
'
' Every function returns 0 (or Nothing, or False) when it cannot do its
' work, and then leaves nothing behind: what it made on the way is released.
Option Explicit

Private Const KO_BI_RGB As Long = 0
Private Const KO_DIB_RGB_COLORS As Long = 0
Private Const KO_OBJ_BITMAP As Long = 7
Private Const KO_PICTYPE_BITMAP As Long = 1
Private Const KO_COPY_PIXELS As Long = &HCC0020  ' SRCCOPY
Private Const KO_OBJ_MEMDC As Long = 10
Private Const KO_PROPERTY_ORIENTATION As Long = &H112
Private Const KO_PIXEL_FORMAT_24BPP_RGB As Long = &H21808
Private Const KO_PIXEL_FORMAT_8BPP_INDEXED As Long = &H30803
Private Const KO_ENCODER_VALUE_LONG As Long = 4
Private Const KO_MOVEFILE_REPLACE_EXISTING As Long = 1
Private Const KO_WHITE As Long = &HFFFFFFFF

Private Type KoBitmapInfoHeader
    biSize As Long
    biWidth As Long
    biHeight As Long
    biPlanes As Integer
    biBitCount As Integer
    biCompression As Long
    biSizeImage As Long
    biXPelsPerMeter As Long
    biYPelsPerMeter As Long
    biClrUsed As Long
    biClrImportant As Long
End Type

Private Type KoGuid
    Data1 As Long
    Data2 As Integer
    Data3 As Integer
    Data4(0 To 7) As Byte
End Type

#If VBA7 Then
Private Type KoBitmap
    bmType As Long
    bmWidth As Long
    bmHeight As Long
    bmWidthBytes As Long
    bmPlanes As Integer
    bmBitsPixel As Integer
    bmBits As LongPtr
End Type

' PICTDESC for a bitmap; the union's larger members pad it.
Private Type KoPictDesc
    cbSizeofstruct As Long
    picType As Long
    hbitmap As LongPtr
    hpal As LongPtr
#If Win64 = 0 Then
    padding As Long
#End If
End Type

' GdiplusStartupInput; 64-bit C puts its pointer on an 8-byte boundary.
Private Type KoGdiplusStartupInput
    GdiplusVersion As Long
#If Win64 Then
    padding As Long
#End If
    DebugEventCallback As LongPtr
    SuppressBackgroundThread As Long
    SuppressExternalCodecs As Long
End Type

' EncoderParameters holding one parameter, its GUID spelled out.
Private Type KoEncoderParameters
    Count As Long
#If Win64 Then
    padding As Long
#End If
    Data1 As Long
    Data2 As Integer
    Data3 As Integer
    Data4(0 To 7) As Byte
    NumberOfValues As Long
    ValueType As Long
    Value As LongPtr
End Type

Private Declare PtrSafe Function LoadLibraryW Lib "kernel32" (ByVal lpLibFileName As LongPtr) As LongPtr
Private Declare PtrSafe Function GetModuleHandleW Lib "kernel32" (ByVal lpModuleName As LongPtr) As LongPtr
Private Declare PtrSafe Function CreateCompatibleDC Lib "gdi32" (ByVal hdc As LongPtr) As LongPtr
Private Declare PtrSafe Function CreateDIBSection Lib "gdi32" (ByVal hdc As LongPtr, ByRef pbmi As KoBitmapInfoHeader, ByVal usage As Long, ByRef ppvBits As LongPtr, ByVal hSection As LongPtr, ByVal offset As Long) As LongPtr
Private Declare PtrSafe Function SelectObject Lib "gdi32" (ByVal hdc As LongPtr, ByVal h As LongPtr) As LongPtr
Private Declare PtrSafe Function GetCurrentObject Lib "gdi32" (ByVal hdc As LongPtr, ByVal type_ As Long) As LongPtr
Private Declare PtrSafe Function GetObjectW Lib "gdi32" (ByVal h As LongPtr, ByVal c As Long, ByRef pv As Any) As Long
Private Declare PtrSafe Function DeleteObject Lib "gdi32" (ByVal ho As LongPtr) As Long
Private Declare PtrSafe Function DeleteDC Lib "gdi32" (ByVal hdc As LongPtr) As Long
Private Declare PtrSafe Function BitBlt Lib "gdi32" (ByVal hdc As LongPtr, ByVal x As Long, ByVal y As Long, ByVal cx As Long, ByVal cy As Long, ByVal hdcSrc As LongPtr, ByVal x1 As Long, ByVal y1 As Long, ByVal rop As Long) As Long
Private Declare PtrSafe Function GetDC Lib "user32" (ByVal hWnd As LongPtr) As LongPtr
Private Declare PtrSafe Function ReleaseDC Lib "user32" (ByVal hWnd As LongPtr, ByVal hdc As LongPtr) As Long
Private Declare PtrSafe Function FindWindowW Lib "user32" (ByVal lpClassName As LongPtr, ByVal lpWindowName As LongPtr) As LongPtr
Private Declare PtrSafe Function OleCreatePictureIndirect Lib "oleaut32" (ByRef lpPictDesc As KoPictDesc, ByRef riid As KoGuid, ByVal fOwn As Long, ByRef lplpvObj As IPicture) As Long
Private Declare PtrSafe Function GetObjectType Lib "gdi32" (ByVal h As LongPtr) As Long
Private Declare PtrSafe Function MoveFileExW Lib "kernel32" (ByVal lpExistingFileName As LongPtr, ByVal lpNewFileName As LongPtr, ByVal dwFlags As Long) As Long
Private Declare PtrSafe Function DeleteFileW Lib "kernel32" (ByVal lpFileName As LongPtr) As Long
Private Declare PtrSafe Function GdiplusStartup Lib "gdiplus" (ByRef token As LongPtr, ByRef inputBuf As KoGdiplusStartupInput, ByVal outputBuf As LongPtr) As Long
Private Declare PtrSafe Sub GdiplusShutdown Lib "gdiplus" (ByVal token As LongPtr)
Private Declare PtrSafe Function GdipCreateBitmapFromFile Lib "gdiplus" (ByVal fileName As LongPtr, ByRef bitmap As LongPtr) As Long
Private Declare PtrSafe Function GdipGetImageWidth Lib "gdiplus" (ByVal image As LongPtr, ByRef width As Long) As Long
Private Declare PtrSafe Function GdipGetImageHeight Lib "gdiplus" (ByVal image As LongPtr, ByRef height As Long) As Long
Private Declare PtrSafe Function GdipGetPropertyItemSize Lib "gdiplus" (ByVal image As LongPtr, ByVal propId As Long, ByRef size As Long) As Long
Private Declare PtrSafe Function GdipGetPropertyItem Lib "gdiplus" (ByVal image As LongPtr, ByVal propId As Long, ByVal size As Long, ByRef buffer As Byte) As Long
Private Declare PtrSafe Function GdipImageRotateFlip Lib "gdiplus" (ByVal image As LongPtr, ByVal rfType As Long) As Long
Private Declare PtrSafe Function GdipCreateHBITMAPFromBitmap Lib "gdiplus" (ByVal bitmap As LongPtr, ByRef hbmReturn As LongPtr, ByVal background As Long) As Long
Private Declare PtrSafe Function GdipDisposeImage Lib "gdiplus" (ByVal image As LongPtr) As Long
Private Declare PtrSafe Function GdipCreateBitmapFromScan0 Lib "gdiplus" (ByVal width As Long, ByVal height As Long, ByVal stride As Long, ByVal format As Long, ByVal scan0 As LongPtr, ByRef bitmap As LongPtr) As Long
Private Declare PtrSafe Function GdipGetImageGraphicsContext Lib "gdiplus" (ByVal image As LongPtr, ByRef graphics As LongPtr) As Long
Private Declare PtrSafe Function GdipGetDC Lib "gdiplus" (ByVal graphics As LongPtr, ByRef hdc As LongPtr) As Long
Private Declare PtrSafe Function GdipReleaseDC Lib "gdiplus" (ByVal graphics As LongPtr, ByVal hdc As LongPtr) As Long
Private Declare PtrSafe Function GdipDeleteGraphics Lib "gdiplus" (ByVal graphics As LongPtr) As Long
Private Declare PtrSafe Function GdipCloneBitmapAreaI Lib "gdiplus" (ByVal x As Long, ByVal y As Long, ByVal width As Long, ByVal height As Long, ByVal format As Long, ByVal srcBitmap As LongPtr, ByRef dstBitmap As LongPtr) As Long
Private Declare PtrSafe Function GdipSaveImageToFile Lib "gdiplus" (ByVal image As LongPtr, ByVal fileName As LongPtr, ByRef clsidEncoder As KoGuid, ByVal encoderParams As LongPtr) As Long
#Else
Private Type KoBitmap
    bmType As Long
    bmWidth As Long
    bmHeight As Long
    bmWidthBytes As Long
    bmPlanes As Integer
    bmBitsPixel As Integer
    bmBits As Long
End Type

' PICTDESC for a bitmap; the union's larger members pad it.
Private Type KoPictDesc
    cbSizeofstruct As Long
    picType As Long
    hbitmap As Long
    hpal As Long
    padding As Long
End Type

Private Type KoGdiplusStartupInput
    GdiplusVersion As Long
    DebugEventCallback As Long
    SuppressBackgroundThread As Long
    SuppressExternalCodecs As Long
End Type

Private Type KoEncoderParameters
    Count As Long
    Data1 As Long
    Data2 As Integer
    Data3 As Integer
    Data4(0 To 7) As Byte
    NumberOfValues As Long
    ValueType As Long
    Value As Long
End Type

Private Declare Function LoadLibraryW Lib "kernel32" (ByVal lpLibFileName As Long) As Long
Private Declare Function GetModuleHandleW Lib "kernel32" (ByVal lpModuleName As Long) As Long
Private Declare Function CreateCompatibleDC Lib "gdi32" (ByVal hdc As Long) As Long
Private Declare Function CreateDIBSection Lib "gdi32" (ByVal hdc As Long, ByRef pbmi As KoBitmapInfoHeader, ByVal usage As Long, ByRef ppvBits As Long, ByVal hSection As Long, ByVal offset As Long) As Long
Private Declare Function SelectObject Lib "gdi32" (ByVal hdc As Long, ByVal h As Long) As Long
Private Declare Function GetCurrentObject Lib "gdi32" (ByVal hdc As Long, ByVal type_ As Long) As Long
Private Declare Function GetObjectW Lib "gdi32" (ByVal h As Long, ByVal c As Long, ByRef pv As Any) As Long
Private Declare Function DeleteObject Lib "gdi32" (ByVal ho As Long) As Long
Private Declare Function DeleteDC Lib "gdi32" (ByVal hdc As Long) As Long
Private Declare Function BitBlt Lib "gdi32" (ByVal hdc As Long, ByVal x As Long, ByVal y As Long, ByVal cx As Long, ByVal cy As Long, ByVal hdcSrc As Long, ByVal x1 As Long, ByVal y1 As Long, ByVal rop As Long) As Long
Private Declare Function GetDC Lib "user32" (ByVal hWnd As Long) As Long
Private Declare Function ReleaseDC Lib "user32" (ByVal hWnd As Long, ByVal hdc As Long) As Long
Private Declare Function FindWindowW Lib "user32" (ByVal lpClassName As Long, ByVal lpWindowName As Long) As Long
Private Declare Function OleCreatePictureIndirect Lib "oleaut32" (ByRef lpPictDesc As KoPictDesc, ByRef riid As KoGuid, ByVal fOwn As Long, ByRef lplpvObj As IPicture) As Long
Private Declare Function GetObjectType Lib "gdi32" (ByVal h As Long) As Long
Private Declare Function MoveFileExW Lib "kernel32" (ByVal lpExistingFileName As Long, ByVal lpNewFileName As Long, ByVal dwFlags As Long) As Long
Private Declare Function DeleteFileW Lib "kernel32" (ByVal lpFileName As Long) As Long
Private Declare Function GdiplusStartup Lib "gdiplus" (ByRef token As Long, ByRef inputBuf As KoGdiplusStartupInput, ByVal outputBuf As Long) As Long
Private Declare Sub GdiplusShutdown Lib "gdiplus" (ByVal token As Long)
Private Declare Function GdipCreateBitmapFromFile Lib "gdiplus" (ByVal fileName As Long, ByRef bitmap As Long) As Long
Private Declare Function GdipGetImageWidth Lib "gdiplus" (ByVal image As Long, ByRef width As Long) As Long
Private Declare Function GdipGetImageHeight Lib "gdiplus" (ByVal image As Long, ByRef height As Long) As Long
Private Declare Function GdipGetPropertyItemSize Lib "gdiplus" (ByVal image As Long, ByVal propId As Long, ByRef size As Long) As Long
Private Declare Function GdipGetPropertyItem Lib "gdiplus" (ByVal image As Long, ByVal propId As Long, ByVal size As Long, ByRef buffer As Byte) As Long
Private Declare Function GdipImageRotateFlip Lib "gdiplus" (ByVal image As Long, ByVal rfType As Long) As Long
Private Declare Function GdipCreateHBITMAPFromBitmap Lib "gdiplus" (ByVal bitmap As Long, ByRef hbmReturn As Long, ByVal background As Long) As Long
Private Declare Function GdipDisposeImage Lib "gdiplus" (ByVal image As Long) As Long
Private Declare Function GdipCreateBitmapFromScan0 Lib "gdiplus" (ByVal width As Long, ByVal height As Long, ByVal stride As Long, ByVal format As Long, ByVal scan0 As Long, ByRef bitmap As Long) As Long
Private Declare Function GdipGetImageGraphicsContext Lib "gdiplus" (ByVal image As Long, ByRef graphics As Long) As Long
Private Declare Function GdipGetDC Lib "gdiplus" (ByVal graphics As Long, ByRef hdc As Long) As Long
Private Declare Function GdipReleaseDC Lib "gdiplus" (ByVal graphics As Long, ByVal hdc As Long) As Long
Private Declare Function GdipDeleteGraphics Lib "gdiplus" (ByVal graphics As Long) As Long
Private Declare Function GdipCloneBitmapAreaI Lib "gdiplus" (ByVal x As Long, ByVal y As Long, ByVal width As Long, ByVal height As Long, ByVal format As Long, ByVal srcBitmap As Long, ByRef dstBitmap As Long) As Long
Private Declare Function GdipSaveImageToFile Lib "gdiplus" (ByVal image As Long, ByVal fileName As Long, ByRef clsidEncoder As KoGuid, ByVal encoderParams As Long) As Long
#End If

' Loads ko.dll from folder, or from its x64 or x86 subfolder (the zip's
' layout), whichever holds the DLL of this process's bitness.  Call it once
' before the first ko call: every Declare of "ko.dll" then finds the DLL
' already loaded.  True when ko.dll is loaded (also when it already was).
Public Function KoLoadLibrary(ByVal folder As String) As Boolean
    Dim candidates(0 To 1) As String, i As Long
    If GetModuleHandleW(StrPtr("ko.dll")) <> 0 Then
        KoLoadLibrary = True
        Exit Function
    End If
    If Len(folder) > 0 And Right$(folder, 1) <> "\" Then folder = folder & "\"
#If Win64 Then
    candidates(0) = folder & "x64\ko.dll"
#Else
    candidates(0) = folder & "x86\ko.dll"
#End If
    candidates(1) = folder & "ko.dll"
    For i = 0 To 1
        If LoadLibraryW(StrPtr(candidates(i))) <> 0 Then
            KoLoadLibrary = True
            Exit Function
        End If
    Next i
    KoLoadLibrary = False
End Function

' A memory device context holding a blank 32-bit DIB section of width x
' height pixels (black); 0 when it cannot be made.  Release it with KoFreeDC.
#If VBA7 Then
Public Function KoNewDC(ByVal width As Long, ByVal height As Long) As LongPtr
    Dim dc As LongPtr, dib As LongPtr, bits As LongPtr
#Else
Public Function KoNewDC(ByVal width As Long, ByVal height As Long) As Long
    Dim dc As Long, dib As Long, bits As Long
#End If
    Dim header As KoBitmapInfoHeader
    KoNewDC = 0
    If width < 1 Or height < 1 Then Exit Function
    header.biSize = LenB(header)
    header.biWidth = width
    header.biHeight = height
    header.biPlanes = 1
    header.biBitCount = 32
    header.biCompression = KO_BI_RGB
    dc = CreateCompatibleDC(0)
    If dc = 0 Then Exit Function
    dib = CreateDIBSection(dc, header, KO_DIB_RGB_COLORS, bits, 0, 0)
    If dib = 0 Then
        DeleteDC dc
        Exit Function
    End If
    SelectObject dc, dib
    KoNewDC = dc
End Function

' GDI+ for the length of one call; False when it cannot start.
#If VBA7 Then
Private Function KoStartGdiplus(ByRef token As LongPtr) As Boolean
#Else
Private Function KoStartGdiplus(ByRef token As Long) As Boolean
#End If
    Dim startup As KoGdiplusStartupInput
    startup.GdiplusVersion = 1
    token = 0
    KoStartGdiplus = GdiplusStartup(token, startup, 0) = 0
End Function

' A picture turned the way its EXIF orientation (1 to 8) says it is shown.
' The property's value follows its header in the buffer GDI+ fills.
#If VBA7 Then
Private Sub KoTurnUpright(ByVal image As LongPtr)
#Else
Private Sub KoTurnUpright(ByVal image As Long)
#End If
    Dim size As Long, header As Long, orientation As Long, item() As Byte
#If Win64 Then
    header = 24
#Else
    header = 16
#End If
    If GdipGetPropertyItemSize(image, KO_PROPERTY_ORIENTATION, size) <> 0 Then Exit Sub
    If size < header + 2 Then Exit Sub
    ReDim item(0 To size - 1)
    If GdipGetPropertyItem(image, KO_PROPERTY_ORIENTATION, size, item(0)) <> 0 Then Exit Sub
    orientation = item(header) + 256& * item(header + 1)
    ' GDI+'s RotateFlipType for each: mirrored, half a turn, flipped,
    ' transposed, a quarter turn, transversed, three quarters.
    Select Case orientation
        Case 2: GdipImageRotateFlip image, 4
        Case 3: GdipImageRotateFlip image, 2
        Case 4: GdipImageRotateFlip image, 6
        Case 5: GdipImageRotateFlip image, 5
        Case 6: GdipImageRotateFlip image, 1
        Case 7: GdipImageRotateFlip image, 7
        Case 8: GdipImageRotateFlip image, 3
    End Select
End Sub

' A picture file (PNG, JPEG, TIFF, BMP, GIF: what GDI+ reads) in a new
' memory device context of its size, as KoNewDC makes, turned the way its
' EXIF orientation says it is shown and any transparency laid over white;
' width and height receive the size.  0 for a missing or damaged file or
' one that is no picture, and then nothing is left behind.
#If VBA7 Then
Public Function KoLoadPictureDC(ByVal fileName As String, ByRef width As Long, ByRef height As Long) As LongPtr
    Dim token As LongPtr, image As LongPtr, bitmapHandle As LongPtr, dc As LongPtr, pictureDC As LongPtr, previous As LongPtr
#Else
Public Function KoLoadPictureDC(ByVal fileName As String, ByRef width As Long, ByRef height As Long) As Long
    Dim token As Long, image As Long, bitmapHandle As Long, dc As Long, pictureDC As Long, previous As Long
#End If
    Dim w As Long, h As Long, copied As Long
    KoLoadPictureDC = 0
    width = 0
    height = 0
    If Len(fileName) = 0 Then Exit Function
    If Not KoStartGdiplus(token) Then Exit Function
    If GdipCreateBitmapFromFile(StrPtr(fileName), image) = 0 Then
        KoTurnUpright image
        If GdipGetImageWidth(image, w) = 0 And GdipGetImageHeight(image, h) = 0 Then
            If GdipCreateHBITMAPFromBitmap(image, bitmapHandle, KO_WHITE) <> 0 Then bitmapHandle = 0
        End If
        GdipDisposeImage image
    End If
    GdiplusShutdown token
    If bitmapHandle = 0 Then Exit Function
    dc = KoNewDC(w, h)
    If dc <> 0 Then
        pictureDC = CreateCompatibleDC(0)
        If pictureDC <> 0 Then
            previous = SelectObject(pictureDC, bitmapHandle)
            If previous <> 0 Then
                copied = BitBlt(dc, 0, 0, w, h, pictureDC, 0, 0, KO_COPY_PIXELS)
                SelectObject pictureDC, previous
            End If
            DeleteDC pictureDC
        End If
    End If
    DeleteObject bitmapHandle
    If copied = 0 Then
        KoFreeDC dc
        Exit Function
    End If
    width = w
    height = h
    KoLoadPictureDC = dc
End Function

' GDI+'s encoder for a file's extension (.png, .jpg or .jpeg, .bmp, .tif or
' .tiff, .gif); False for any other.  Each is {557CF40n-1A04-11D3-9A73-
' 0000F81EF32E}, the same on every Windows.
Private Function KoEncoderOf(ByVal fileName As String, ByRef encoder As KoGuid) As Boolean
    Dim dot As Long, extension As String, last As Long
    KoEncoderOf = False
    dot = InStrRev(fileName, ".")
    If dot = 0 Or dot < InStrRev(fileName, "\") Then Exit Function
    extension = LCase$(Mid$(fileName, dot + 1))
    Select Case extension
        Case "bmp": last = 0
        Case "jpg", "jpeg": last = 1
        Case "gif": last = 2
        Case "tif", "tiff": last = 5
        Case "png": last = 6
        Case Else: Exit Function
    End Select
    encoder.Data1 = &H557CF400 + last
    encoder.Data2 = &H1A04
    encoder.Data3 = &H11D3
    encoder.Data4(0) = &H9A
    encoder.Data4(1) = &H73
    encoder.Data4(2) = &H0
    encoder.Data4(3) = &H0
    encoder.Data4(4) = &HF8
    encoder.Data4(5) = &H1E
    encoder.Data4(6) = &HF3
    encoder.Data4(7) = &H2E
    KoEncoderOf = True
End Function

' The bitmap of a memory device context (KoNewDC's, KoLoadPictureDC's, a
' PictureBox's with AutoRedraw on) saved as a picture file in the format of
' its extension: PNG, JPEG (at quality 1 to 100), BMP, TIFF or GIF.  It is
' written beside the file and moved over it at the end, so False (an
' unknown extension, a device context without a bitmap, a folder that
' cannot be written) leaves any file of that name as it was.
#If VBA7 Then
Public Function KoSavePictureDC(ByVal hdc As LongPtr, ByVal fileName As String, ByVal quality As Long) As Boolean
    Dim token As LongPtr, image As LongPtr, graphics As LongPtr, imageDC As LongPtr, bitmapHandle As LongPtr, indexed As LongPtr
#Else
Public Function KoSavePictureDC(ByVal hdc As Long, ByVal fileName As String, ByVal quality As Long) As Boolean
    Dim token As Long, image As Long, graphics As Long, imageDC As Long, bitmapHandle As Long, indexed As Long
#End If
    Dim size As KoBitmap, encoder As KoGuid, parameters As KoEncoderParameters
    Dim w As Long, h As Long, copied As Long, level As Long, status As Long, temporary As String, saved As Boolean
    KoSavePictureDC = False
    If hdc = 0 Then Exit Function
    If Not KoEncoderOf(fileName, encoder) Then Exit Function
    If GetObjectType(hdc) <> KO_OBJ_MEMDC Then Exit Function
    bitmapHandle = GetCurrentObject(hdc, KO_OBJ_BITMAP)
    If bitmapHandle = 0 Then Exit Function
    If GetObjectW(bitmapHandle, LenB(size), size) = 0 Then Exit Function
    w = size.bmWidth
    h = Abs(size.bmHeight)
    ' A memory device context nothing was selected into holds a stock 1 x 1
    ' monochrome bitmap.
    If w < 1 Or h < 1 Or (w = 1 And h = 1 And size.bmBitsPixel = 1) Then Exit Function
    If Not KoStartGdiplus(token) Then Exit Function
    If GdipCreateBitmapFromScan0(w, h, 0, KO_PIXEL_FORMAT_24BPP_RGB, 0, image) = 0 Then
        If GdipGetImageGraphicsContext(image, graphics) = 0 Then
            If GdipGetDC(graphics, imageDC) = 0 Then
                copied = BitBlt(imageDC, 0, 0, w, h, hdc, 0, 0, KO_COPY_PIXELS)
                GdipReleaseDC graphics, imageDC
            End If
            GdipDeleteGraphics graphics
        End If
        If copied <> 0 Then
            temporary = fileName & ".ko-part"
            level = quality
            If level < 1 Or level > 100 Then level = 90
            ' EncoderQuality {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}, for JPEG.
            parameters.Count = 1
            parameters.Data1 = &H1D5BE4B5
            parameters.Data2 = &HFA4A
            parameters.Data3 = &H452D
            parameters.Data4(0) = &H9C
            parameters.Data4(1) = &HDD
            parameters.Data4(2) = &H5D
            parameters.Data4(3) = &HB3
            parameters.Data4(4) = &H51
            parameters.Data4(5) = &H5
            parameters.Data4(6) = &HE7
            parameters.Data4(7) = &HEB
            parameters.NumberOfValues = 1
            parameters.ValueType = KO_ENCODER_VALUE_LONG
            parameters.Value = VarPtr(level)
            If encoder.Data1 = &H557CF402 Then
                ' GIF from 8-bit indices in GDI+'s halftone palette: its
                ' encoder is given no 24-bit pixels.
                status = GdipCloneBitmapAreaI(0, 0, w, h, KO_PIXEL_FORMAT_8BPP_INDEXED, image, indexed)
                If status = 0 Then
                    status = GdipSaveImageToFile(indexed, StrPtr(temporary), encoder, 0)
                    GdipDisposeImage indexed
                End If
            ElseIf encoder.Data1 = &H557CF401 Then
                status = GdipSaveImageToFile(image, StrPtr(temporary), encoder, VarPtr(parameters))
            Else
                status = GdipSaveImageToFile(image, StrPtr(temporary), encoder, 0)
            End If
            saved = status = 0
        End If
        GdipDisposeImage image
    End If
    GdiplusShutdown token
    If saved Then saved = MoveFileExW(StrPtr(temporary), StrPtr(fileName), KO_MOVEFILE_REPLACE_EXISTING) <> 0
    If Not saved And Len(temporary) > 0 Then DeleteFileW StrPtr(temporary)
    KoSavePictureDC = saved
End Function

' The rectangle (x, y, width, height) of a device context as a new
' StdPicture, for a PictureBox's or an Image control's Picture or for
' SavePicture; the device context stays as it is.  Nothing when it fails.
#If VBA7 Then
Public Function KoPictureOfDC(ByVal hdc As LongPtr, ByVal x As Long, ByVal y As Long, ByVal width As Long, ByVal height As Long) As StdPicture
    Dim copyDC As LongPtr, dib As LongPtr
#Else
Public Function KoPictureOfDC(ByVal hdc As Long, ByVal x As Long, ByVal y As Long, ByVal width As Long, ByVal height As Long) As StdPicture
    Dim copyDC As Long, dib As Long
#End If
    Dim description As KoPictDesc, pictureId As KoGuid, created As IPicture
    Set KoPictureOfDC = Nothing
    copyDC = KoNewDC(width, height)
    If copyDC = 0 Then Exit Function
    If BitBlt(copyDC, 0, 0, width, height, hdc, x, y, KO_COPY_PIXELS) = 0 Then
        KoFreeDC copyDC
        Exit Function
    End If
    ' The picture takes the bitmap over: free the context, keep the bitmap.
    dib = GetCurrentObject(copyDC, KO_OBJ_BITMAP)
    DeleteDC copyDC
    ' IID_IPicture {7BF80980-BF32-101A-8BBB-00AA00300CAB}
    pictureId.Data1 = &H7BF80980
    pictureId.Data2 = &HBF32
    pictureId.Data3 = &H101A
    pictureId.Data4(0) = &H8B
    pictureId.Data4(1) = &HBB
    pictureId.Data4(2) = &H0
    pictureId.Data4(3) = &HAA
    pictureId.Data4(4) = &H0
    pictureId.Data4(5) = &H30
    pictureId.Data4(6) = &HC
    pictureId.Data4(7) = &HAB
    description.cbSizeofstruct = LenB(description)
    description.picType = KO_PICTYPE_BITMAP
    description.hbitmap = dib
    If OleCreatePictureIndirect(description, pictureId, 1, created) <> 0 Then
        DeleteObject dib
        Exit Function
    End If
    Set KoPictureOfDC = created
End Function

' Releases a device context made by KoNewDC or KoLoadPictureDC, and its
' bitmap.  Passing 0 does nothing.
#If VBA7 Then
Public Sub KoFreeDC(ByVal hdc As LongPtr)
    Dim dib As LongPtr
#Else
Public Sub KoFreeDC(ByVal hdc As Long)
    Dim dib As Long
#End If
    If hdc = 0 Then Exit Sub
    dib = GetCurrentObject(hdc, KO_OBJ_BITMAP)
    DeleteDC hdc
    If dib <> 0 Then DeleteObject dib
End Sub

' The window of a VBA UserForm, which has no hWnd property: found by its
' window class and caption, so give the form a caption of its own.  VB6
' forms and controls have hWnd (and hDC) already.  0 when none is found.
#If VBA7 Then
Public Function KoFormWindow(ByVal form As Object) As LongPtr
#Else
Public Function KoFormWindow(ByVal form As Object) As Long
#End If
    Dim className As String, title As String
    className = "ThunderDFrame"
    title = form.Caption
    KoFormWindow = FindWindowW(StrPtr(className), StrPtr(title))
End Function

' The device context of a window (KoFormWindow's, a control's hWnd), to pass
' to any export; what is drawn on it is not kept when the window repaints.
' Give it back with KoReleaseWindowDC.  0 when it fails.
#If VBA7 Then
Public Function KoWindowDC(ByVal hWnd As LongPtr) As LongPtr
#Else
Public Function KoWindowDC(ByVal hWnd As Long) As Long
#End If
    KoWindowDC = 0
    If hWnd <> 0 Then KoWindowDC = GetDC(hWnd)
End Function

#If VBA7 Then
Public Sub KoReleaseWindowDC(ByVal hWnd As LongPtr, ByVal hdc As LongPtr)
#Else
Public Sub KoReleaseWindowDC(ByVal hWnd As Long, ByVal hdc As Long)
#End If
    If hdc <> 0 Then ReleaseDC hWnd, hdc
End Sub
