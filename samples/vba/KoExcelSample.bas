Attribute VB_Name = "KoExcelSample"
' An Excel macro: asks for a picture file (PNG, JPEG, TIFF, BMP or GIF),
' turned the way its camera recorded it, embosses it
' with ko.dll and inserts the result into the active sheet at the selected
' cell.  Import ko.bas and KoHelpers.bas (the zip's vb folder) beside this
' module, and keep the zip's x86 and x64 folders beside the workbook: the
' macro loads the ko.dll of Office's bitness from there.  The same module
' serves 32- and 64-bit Office.
Option Explicit

Public Sub EmbossPictureIntoSheet()
    Dim chosen As Variant, fileName As String, saved As String
    Dim width As Long, height As Long
#If VBA7 Then
    Dim source As LongPtr, embossed As LongPtr
#Else
    Dim source As Long, embossed As Long
#End If
    If Len(ThisWorkbook.Path) = 0 Then
        MsgBox "Save the workbook first, beside the zip's x86 and x64 folders.", vbExclamation
        Exit Sub
    End If
    If Not KoLoadLibrary(ThisWorkbook.Path) Then
        MsgBox "ko.dll was not found in " & ThisWorkbook.Path & " or its x86 and x64 folders.", vbCritical
        Exit Sub
    End If
    chosen = Application.GetOpenFilename("Pictures (*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.gif)," & _
                                         "*.png;*.jpg;*.jpeg;*.tif;*.tiff;*.bmp;*.gif")
    If VarType(chosen) = vbBoolean Then Exit Sub
    fileName = chosen
    source = KoLoadPictureDC(fileName, width, height)
    If source = 0 Then
        MsgBox "Cannot read " & fileName & " as a PNG, JPEG, TIFF, BMP or GIF picture.", vbExclamation
        Exit Sub
    End If
    ' A sheet takes pictures from files: the result is saved as a PNG,
    ' inserted at its own size (-1, -1) into the workbook, and deleted.
    saved = Environ$("TEMP") & "\ko-embossed.png"
    embossed = KoNewDC(width, height)
    If embossed <> 0 Then
        If koEmboss(embossed, 0, 0, width, height, source, 0, 0, width, height, 1#, 0) = 1 Then
            If Not KoSavePictureDC(embossed, saved, 90) Then saved = ""
        Else
            saved = ""
        End If
    Else
        saved = ""
    End If
    KoFreeDC embossed
    KoFreeDC source
    If Len(saved) = 0 Then
        MsgBox "The effect failed: not enough memory for a picture of " & width & " x " & height & "?", vbExclamation
        Exit Sub
    End If
    ActiveSheet.Shapes.AddPicture saved, msoFalse, msoTrue, ActiveCell.Left, ActiveCell.Top, -1, -1
    Kill saved
End Sub
