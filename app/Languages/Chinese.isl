; The texts of the main window in Chinese (UTF-8).
[FrmOmbrix]
BtnOpen.Caption=打开(&O)
BtnSaveAs.Caption=另存为(&S)
BtnNewVer.Caption=帮助
BtnFit.Hint=适合窗口
BtnReal.Hint=实际大小
BtnZoomOut.Hint=放大
BtnZoomIn.Hint=缩小
TabSheet1.Caption=标准
TabSheet2.Caption=附加
Label6.Caption=位置
BtnLeft.Hint=左
BtnTop.Hint=上
BtnRight.Hint=右
BtnBottom.Hint=下
Label8.Caption=间距
Label7.Caption=大小
Label10.Caption=透明度
Label12.Caption=颜色
RadioButtonColor.Caption=彩色
RadioButtonH.Caption=灰度
RadioButtonBW.Caption=黑白
Label14.Caption=Alpha 通道
CheckBoxRemoveAlpa.Caption=去除 Alpha 通道
Label11.Caption=背景填充颜色
CheckBoxWave.Caption=波浪
Label3.Caption=振幅
Label4.Caption=波长
Label5.Caption=相位
M_Files.Caption=文件(&F)
M_Open.Caption=打开(&O)...
M_SaveAs.Caption=另存为(&S)...
M_Close.Caption=退出(&X)
M_Language.Caption=语言(&L)

[Messages]
Ms_Error=错误
Ms_OpenError=无法打开文件
Ms_AppError=程序初始化错误
Ms_Saving=正在保存“%s”...
Ms_GuideError=无法打开帮助页面：%s。#13#10#13#10请在网页浏览器中打开此文件：
Ms_SaveOptionsError=所选的保存选项无法保存这张图片：%s。#13#10#13#10请在“另存为”对话框中点击“%s”选择其他选项。
Ms_SaveAlphaError=所选的保存选项无法保存这张图片：%s。#13#10#13#10请在“另存为”对话框中点击“%s”选择其他选项，或在“附加”页勾选“去除 Alpha 通道”。
