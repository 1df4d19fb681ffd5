Attribute VB_Name = "KoHelpers"
' What a program needs around ko.dll's calls, for VB6 and 32- and 64-bit
' Office alike: loading ko.dll from a folder, a picture file in a memory
' device context, a device context back into a StdPicture, the device
' context of a window or UserForm, and releasing them.  Import it beside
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

' A picture file (what LoadPicture reads: BMP, JPEG, GIF) in a new memory
' device context of its size, as KoNewDC makes; width and height receive
' the size.  0 for a missing file or one that is no such picture.
#If VBA7 Then
Public Function KoLoadPictureDC(ByVal fileName As String, ByRef width As Long, ByRef height As Long) As LongPtr
    Dim dc As LongPtr, pictureDC As LongPtr, previous As LongPtr, bitmapHandle As LongPtr
#Else
Public Function KoLoadPictureDC(ByVal fileName As String, ByRef width As Long, ByRef height As Long) As Long
    Dim dc As Long, pictureDC As Long, previous As Long, bitmapHandle As Long
#End If
    Dim loaded As StdPicture, size As KoBitmap, copied As Long
    KoLoadPictureDC = 0
    width = 0
    height = 0
    On Error Resume Next
    Set loaded = LoadPicture(fileName)
    If Err.Number <> 0 Then Set loaded = Nothing
    On Error GoTo 0
    If loaded Is Nothing Then Exit Function
    If loaded.Type <> KO_PICTYPE_BITMAP Then Exit Function
    bitmapHandle = loaded.Handle
    If GetObjectW(bitmapHandle, LenB(size), size) = 0 Then Exit Function
    dc = KoNewDC(size.bmWidth, Abs(size.bmHeight))
    If dc = 0 Then Exit Function
    pictureDC = CreateCompatibleDC(0)
    If pictureDC <> 0 Then
        previous = SelectObject(pictureDC, bitmapHandle)
        If previous <> 0 Then
            copied = BitBlt(dc, 0, 0, size.bmWidth, Abs(size.bmHeight), pictureDC, 0, 0, KO_COPY_PIXELS)
            SelectObject pictureDC, previous
        End If
        DeleteDC pictureDC
    End If
    If copied = 0 Then
        KoFreeDC dc
        Exit Function
    End If
    width = size.bmWidth
    height = Abs(size.bmHeight)
    KoLoadPictureDC = dc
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
