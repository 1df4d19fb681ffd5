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
      Width           =   8415
   End
   Begin VB.CommandButton cmdApply
      Caption         =   "Apply"
      Default         =   -1  'True
      Height          =   315
      Left            =   8640
      TabIndex        =   2
      Top             =   120
      Width           =   1215
   End
   Begin VB.ListBox lstEffects
      Height          =   4740
      Left            =   9960
      TabIndex        =   1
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
      TabIndex        =   3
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
      TabIndex        =   4
      Top             =   600
      Width           =   4800
   End
End
Attribute VB_Name = "KoSampleForm"
Attribute VB_GlobalNameSpace = False
Attribute VB_Creatable = False
Attribute VB_PredeclaredId = True
Attribute VB_Exposed = False
' A picture file (BMP, JPEG or GIF) in the left box, the chosen effect of it
' in the right one.  Both boxes have ScaleMode pixels, because the exports
' take pixels, and AutoRedraw on, so that hDC is the box's own bitmap and
' what the exports draw stays; Refresh then shows it.
Option Explicit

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
    txtFile.Text = App.Path & "\picture.jpg"
End Sub

Private Sub cmdApply_Click()
    Dim source As Long, width As Long, height As Long, ok As Long
    Dim w As Long, h As Long
    source = KoLoadPictureDC(txtFile.Text, width, height)
    If source = 0 Then
        MsgBox "Cannot read " & txtFile.Text & " as a BMP, JPEG or GIF picture.", vbExclamation
        Exit Sub
    End If
    w = picSource.ScaleWidth
    h = picSource.ScaleHeight
    picSource.Cls
    picResult.Cls
    ' The picture fitted to the left box: a plain copy (brightness 0) stretched as the effects stretch.
    ok = koBrightness(picSource.hDC, 0, 0, w, h, source, 0, 0, width, height, 0, 0)
    Select Case lstEffects.ListIndex
    Case 0
        ok = ok And koEmboss(picResult.hDC, 0, 0, w, h, source, 0, 0, width, height, 1#, 0)
    Case 1
        ok = ok And koBlur(picResult.hDC, 0, 0, w, h, source, 0, 0, width, height, 0)
    Case 2
        ok = ok And koGreyscale(picResult.hDC, 0, 0, w, h, source, 0, 0, width, height, 0)
    Case 3
        ok = ok And koInvert(picResult.hDC, 0, 0, w, h, source, 0, 0, width, height, 0)
    Case 4
        ok = ok And koHue(picResult.hDC, 0, 0, w, h, source, 0, 0, width, height, 0.25, 0)
    Case 5
        ' koRotate turns a square of the source unscaled: turn the fitted copy.
        ok = ok And koRotate(picResult.hDC, w \ 2, h \ 2, picSource.hDC, 0, 0, w, h, 30#, KO_NO_KEY, 0)
    Case 6
        ok = ok And koBitBlt(picResult.hDC, 0, 0, w, h, picSource.hDC, 0, 0, KO_SRCCOPY)
        ok = ok And koLight(picResult.hDC, w \ 2, h \ 2, koRGB(255, 255, 224), w \ 3, 200, 20, KO_LIGHT_MIX)
    Case 7
        ok = ok And koMosaic(picResult.hDC, 0, 0, w, h, source, 0, 0, width, height, 8, 0)
    Case 8
        ok = ok And koGridelines(picResult.hDC, 0, 0, w, h, source, 0, 0, width, height, koRGB(0, 0, 0), 96, 15, 0)
    End Select
    KoFreeDC source
    picSource.Refresh
    picResult.Refresh
    If ok = 0 Then MsgBox "The effect could not draw on this display.", vbExclamation
End Sub
