VERSION 5.00
Begin VB.Form KoSampleForm
   Caption         =   "ko.dll sample"
   ClientHeight    =   5520
   ClientLeft      =   60
   ClientTop       =   450
   ClientWidth     =   11880
   LinkTopic       =   "Form1"
   ScaleHeight     =   5520
   ScaleWidth      =   11880
   StartUpPosition =   3  'Windows Default
   Begin VB.TextBox txtFile
      Height          =   315
      Left            =   120
      TabIndex        =   0
      Top             =   120
      Width           =   5895
   End
   Begin VB.CommandButton cmdOpen
      Caption         =   "Open..."
      Height          =   315
      Left            =   6120
      TabIndex        =   1
      Top             =   120
      Width           =   1215
   End
   Begin VB.CommandButton cmdApply
      Caption         =   "Apply"
      Default         =   -1  'True
      Height          =   315
      Left            =   7440
      TabIndex        =   2
      Top             =   120
      Width           =   1215
   End
   Begin VB.CommandButton cmdSave
      Caption         =   "Save..."
      Enabled         =   0   'False
      Height          =   315
      Left            =   8760
      TabIndex        =   3
      Top             =   120
      Width           =   1095
   End
   Begin VB.ListBox lstEffects
      Height          =   4740
      Left            =   9960
      TabIndex        =   4
      Top             =   120
      Width           =   1815
   End
   Begin VB.PictureBox picSource
      AutoRedraw      =   -1  'True
      Height          =   4800
      Left            =   120
      ScaleHeight     =   316
      ScaleMode       =   3  'Pixel
      ScaleWidth      =   316
      TabIndex        =   5
      Top             =   600
      Width           =   4800
   End
   Begin VB.PictureBox picResult
      AutoRedraw      =   -1  'True
      Height          =   4800
      Left            =   5040
      ScaleHeight     =   316
      ScaleMode       =   3  'Pixel
      ScaleWidth      =   316
      TabIndex        =   6
      Top             =   600
      Width           =   4800
   End
End
Attribute VB_Name = "KoSampleForm"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = True
Attribute VB_Exposed = False
' A picture file (PNG, JPEG, TIFF, BMP or GIF) in the left box, the chosen
' effect of it in the right one, each shown whole at its own shape; Save...
' writes the effect at the picture's full size.  Both boxes have ScaleMode
' pixels, because the exports take pixels, and AutoRedraw on, so that hDC is
' the box's own bitmap and what the exports draw stays; Refresh shows it.
Option Explicit

' OPENFILENAMEW, for the system's Open and Save As dialogs (no OCX to register).
Private Type KoOpenFileName
    lStructSize As Long
    hwndOwner As Long
    hInstance As Long
    lpstrFilter As Long
    lpstrCustomFilter As Long
    nMaxCustFilter As Long
    nFilterIndex As Long
    lpstrFile As Long
    nMaxFile As Long
    lpstrFileTitle As Long
    nMaxFileTitle As Long
    lpstrInitialDir As Long
    lpstrTitle As Long
    Flags As Long
    nFileOffset As Integer
    nFileExtension As Integer
    lpstrDefExt As Long
    lCustData As Long
    lpfnHook As Long
    lpTemplateName As Long
    pvReserved As Long
    dwReserved As Long
    FlagsEx As Long
End Type

Private Declare Function GetOpenFileNameW Lib "comdlg32" (ByRef dialog As KoOpenFileName) As Long
Private Declare Function GetSaveFileNameW Lib "comdlg32" (ByRef dialog As KoOpenFileName) As Long

Private Const KO_OFN_OVERWRITEPROMPT As Long = &H2
Private Const KO_OFN_HIDEREADONLY As Long = &H4
Private Const KO_OFN_PATHMUSTEXIST As Long = &H800
Private Const KO_OFN_FILEMUSTEXIST As Long = &H1000
Private Const KO_LONGEST_NAME As Long = 1024

' The effect at the picture's size, kept for Save...
Private result As Long, resultWidth As Long, resultHeight As Long

Private Sub Form_Load()
    ' ko.dll sits in the zip's x86 folder; this project is two folders down.
    If Not KoLoadLibrary(App.Path & "\..\..") Then
        If Not KoLoadLibrary(App.Path) Then
            MsgBox "ko.dll was found neither beside the program nor in the zip's x86 folder.", vbCritical
        End If
    End If
    lstEffects.AddItem "Emboss"
    lstEffects.AddItem "Blur"
    lstEffects.AddItem "Greyscale"
    lstEffects.AddItem "Invert"
    lstEffects.AddItem "Hue"
    lstEffects.AddItem "Rotate 30 degrees"
    lstEffects.AddItem "Spot light"
    lstEffects.AddItem "Mosaic"
    lstEffects.AddItem "Grid lines"
    lstEffects.ListIndex = 0
    ' The zip's sample picture, one folder up.
    txtFile.Text = App.Path & "\..\picture.png"
End Sub

Private Sub Form_Unload(Cancel As Integer)
    KoFreeDC result
    result = 0
End Sub

' The system's Open or Save As dialog; "" when the user cancels it.
Private Function ChooseFile(ByVal saving As Boolean, ByVal suggested As String) As String
    Dim dialog As KoOpenFileName, buffer As String, filter As String, extension As String, found As Long, picked As Long
    filter = "Pictures (PNG, JPEG, TIFF, BMP, GIF)" & vbNullChar & "*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.gif" & _
             vbNullChar & vbNullChar
    extension = "png"
    If Len(suggested) >= KO_LONGEST_NAME Then suggested = ""
    buffer = suggested & String$(KO_LONGEST_NAME - Len(suggested), vbNullChar)
    dialog.lStructSize = LenB(dialog)
    dialog.hwndOwner = Me.hWnd
    dialog.lpstrFilter = StrPtr(filter)
    dialog.nFilterIndex = 1
    dialog.lpstrFile = StrPtr(buffer)
    dialog.nMaxFile = KO_LONGEST_NAME
    If saving Then
        dialog.Flags = KO_OFN_PATHMUSTEXIST Or KO_OFN_OVERWRITEPROMPT Or KO_OFN_HIDEREADONLY
        dialog.lpstrDefExt = StrPtr(extension)
        picked = GetSaveFileNameW(dialog)
    Else
        dialog.Flags = KO_OFN_FILEMUSTEXIST Or KO_OFN_PATHMUSTEXIST Or KO_OFN_HIDEREADONLY
        picked = GetOpenFileNameW(dialog)
    End If
    ChooseFile = ""
    If picked = 0 Then Exit Function
    found = InStr(buffer, vbNullChar)
    If found > 0 Then ChooseFile = Left$(buffer, found - 1) Else ChooseFile = buffer
End Function

' A picture of width x height shown whole in a box, at its own shape,
' centred; the rest of the box cleared.
Private Function ShowFitted(ByVal box As PictureBox, ByVal dc As Long, ByVal width As Long, ByVal height As Long) As Long
    Dim w As Long, h As Long
    w = box.ScaleWidth
    h = (height * w) \ width
    If h > box.ScaleHeight Then
        h = box.ScaleHeight
        w = (width * h) \ height
    End If
    If w < 1 Then w = 1
    If h < 1 Then h = 1
    box.Cls
    ' A plain copy (brightness 0), stretched as the effects stretch.
    ShowFitted = koBrightness(box.hDC, (box.ScaleWidth - w) \ 2, (box.ScaleHeight - h) \ 2, w, h, dc, 0, 0, width, height, 0, 0)
    box.Refresh
End Function

Private Sub cmdOpen_Click()
    Dim chosen As String
    chosen = ChooseFile(False, "")
    If Len(chosen) = 0 Then Exit Sub
    txtFile.Text = chosen
    cmdApply_Click
End Sub

Private Sub cmdApply_Click()
    Dim source As Long, width As Long, height As Long, ok As Long, side As Long
    source = KoLoadPictureDC(txtFile.Text, width, height)
    If source = 0 Then
        MsgBox "Cannot read " & txtFile.Text & " as a PNG, JPEG, TIFF, BMP or GIF picture.", vbExclamation
        Exit Sub
    End If
    KoFreeDC result
    result = KoNewDC(width, height)
    resultWidth = width
    resultHeight = height
    cmdSave.Enabled = False
    If result = 0 Then
        KoFreeDC source
        MsgBox "Not enough memory for a picture of " & width & " x " & height & ".", vbExclamation
        Exit Sub
    End If
    side = width
    If height < side Then side = height
    Select Case lstEffects.ListIndex
    Case 0
        ok = koEmboss(result, 0, 0, width, height, source, 0, 0, width, height, 1#, 0)
    Case 1
        ok = koBlur(result, 0, 0, width, height, source, 0, 0, width, height, 0)
    Case 2
        ok = koGreyscale(result, 0, 0, width, height, source, 0, 0, width, height, 0)
    Case 3
        ok = koInvert(result, 0, 0, width, height, source, 0, 0, width, height, 0)
    Case 4
        ok = koHue(result, 0, 0, width, height, source, 0, 0, width, height, 0.25, 0)
    Case 5
        ' koRotate turns the largest square about the centre, over the picture.
        ok = koBitBlt(result, 0, 0, width, height, source, 0, 0, KO_SRCCOPY)
        ok = ok And koRotate(result, width \ 2, height \ 2, source, (width - side) \ 2, (height - side) \ 2, side, side, 30#, KO_NO_KEY, 0)
    Case 6
        ok = koBitBlt(result, 0, 0, width, height, source, 0, 0, KO_SRCCOPY)
        ok = ok And koLight(result, width \ 2, height \ 2, koRGB(255, 255, 224), side \ 3, 200, 20, KO_LIGHT_MIX)
    Case 7
        ok = koMosaic(result, 0, 0, width, height, source, 0, 0, width, height, 8, 0)
    Case 8
        ok = koGridelines(result, 0, 0, width, height, source, 0, 0, width, height, koRGB(0, 0, 0), 96, 15, 0)
    End Select
    ok = ok And ShowFitted(picSource, source, width, height)
    ok = ok And ShowFitted(picResult, result, width, height)
    KoFreeDC source
    cmdSave.Enabled = ok <> 0
    If ok = 0 Then MsgBox "The effect could not draw on this display.", vbExclamation
End Sub

Private Sub cmdSave_Click()
    Dim chosen As String
    If result = 0 Then Exit Sub
    chosen = ChooseFile(True, "result.png")
    If Len(chosen) = 0 Then Exit Sub
    If Not KoSavePictureDC(result, chosen, 90) Then
        MsgBox "Cannot write " & chosen & " (give it .png, .jpg, .bmp, .tif or .gif).", vbExclamation
    End If
End Sub
