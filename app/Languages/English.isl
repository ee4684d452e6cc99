; The texts of the main window in English.
[FrmOmbrix]
BtnOpen.Caption=&Open
BtnSaveAs.Caption=&Save As
BtnNewVer.Caption=Help
BtnFit.Hint=Fit
BtnReal.Hint=Real size
BtnZoomOut.Hint=Zoom in
BtnZoomIn.Hint=Zoom out
TabSheet1.Caption=Standard
TabSheet2.Caption=Additional
Label6.Caption=Postion
BtnLeft.Hint=Left
BtnTop.Hint=Top
BtnRight.Hint=Right
BtnBottom.Hint=Bottom
Label8.Caption=Space
Label7.Caption=Size
Label10.Caption=Transparency
Label12.Caption=Color
RadioButtonColor.Caption=Colorful
RadioButtonH.Caption=Gray
RadioButtonBW.Caption=Black && White
Label14.Caption=Alpha Channel
CheckBoxRemoveAlpa.Caption=Remove Alpha Channel
Label11.Caption=Background fill color
CheckBoxWave.Caption=Wave
Label3.Caption=Amplitude
Label4.Caption=Wave Length
Label5.Caption=Phase
M_Files.Caption=&File
M_Open.Caption=&Open...
M_SaveAs.Caption=&Save As...
M_Close.Caption=E&xit
M_Language.Caption=&Languages

[Messages]
Ms_Error=Error
Ms_OpenError=Can not open file
Ms_AppError=Application init error
Ms_Saving=Saving "%s"...
Ms_GuideError=The guide could not be opened: %s.#13#10#13#10Open this file in a web browser:
Ms_SaveOptionsError=The save options cannot hold this picture: %s.#13#10#13#10Choose other options with %s in the Save As dialog.
Ms_SaveAlphaError=The save options cannot hold this picture: %s.#13#10#13#10Choose other options with %s in the Save As dialog, or tick Remove Alpha Channel on the Additional page.
