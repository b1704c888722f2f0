; The Windows installer, made by `scripts/windows.sh package` from the files it
; has staged (stripped binaries, the plug-in bundles with their folder icons):
;   makensis -DVERSION=<x.y.z> -DSTAGE=<staged files> -DOUTFILE=<setup.exe> [-DWITH_AAX] windows-installer.nsi
; `/S` installs silently; the uninstaller takes `/S` as well. The user's data
; folder (the log, the conversions, the remembered account) is never touched.

; A 64-bit installer: the plug-ins are 64-bit, and so is wine64, which runs it here.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "x64.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumvarella"
!define VST3_BUNDLE "$COMMONFILES64\VST3\Lumvarella.vst3"
!define AAX_BUNDLE "$COMMONFILES64\Avid\Audio\Plug-Ins\Lumvarella.aaxplugin"

Name "Lumvarella ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lumvarella"
BrandingText "Lumvarella ${VERSION}"

!define MUI_ICON "${STAGE}\PlugIn.ico"
!define MUI_UNICON "${STAGE}\PlugIn.ico"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; A plug-in bundle's folder shows its icon through desktop.ini, which Windows
; reads only from a read-only folder with a hidden system desktop.ini.
!macro MarkIconFolder folder icon
    SetFileAttributes "${folder}\desktop.ini" HIDDEN|SYSTEM|READONLY
    SetFileAttributes "${folder}\${icon}" HIDDEN|SYSTEM|READONLY
    SetFileAttributes "${folder}" READONLY
!macroend

!macro RemoveIconFolder folder icon
    SetFileAttributes "${folder}" NORMAL
    SetFileAttributes "${folder}\desktop.ini" NORMAL
    SetFileAttributes "${folder}\${icon}" NORMAL
    RMDir /r "${folder}"
!macroend

Section "Lumvarella Standalone and command-line tool" SectionPrograms
    SectionIn RO
    SetOutPath "$INSTDIR"
    File "${STAGE}\LumvarellaStandalone.exe"
    File "${STAGE}\lumvarella.exe"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\README.md"
    File "${STAGE}\OFL.txt"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Lumvarella"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Lumvarella"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\LumvarellaStandalone.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "VST3 plug-in" SectionVst3
    SetOutPath "${VST3_BUNDLE}"
    File /r "${STAGE}\Lumvarella.vst3\*"
    !insertmacro MarkIconFolder "${VST3_BUNDLE}" Plugin.ico
SectionEnd

!ifdef WITH_AAX
Section "AAX plug-in (Pro Tools)" SectionAax
    SetOutPath "${AAX_BUNDLE}"
    File /r "${STAGE}\Lumvarella.aaxplugin\*"
    CreateDirectory "${AAX_BUNDLE}\Contents\Resources"
    !insertmacro MarkIconFolder "${AAX_BUNDLE}" PlugIn.ico
SectionEnd
!endif

Section "Start menu entry" SectionStartMenu
    CreateShortcut "$SMPROGRAMS\Lumvarella.lnk" "$INSTDIR\LumvarellaStandalone.exe"
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\Lumvarella.lnk"
    !insertmacro RemoveIconFolder "${VST3_BUNDLE}" Plugin.ico
    !insertmacro RemoveIconFolder "${AAX_BUNDLE}" PlugIn.ico

    Delete "$INSTDIR\LumvarellaStandalone.exe"
    Delete "$INSTDIR\lumvarella.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\README.md"
    Delete "$INSTDIR\OFL.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
