; tolvane-setup-windows.exe: a per-user installer (no elevation) of
; tolvane.exe, with a Start-menu shortcut and an "Apps & features" entry.
;
; packaging/windows/CMakeLists.txt runs makensis with these definitions:
;   VERSION          0.0.2                  VERSION_QUAD  0.0.2.0
;   SOURCE_EXE       the (signed) tolvane.exe to install
;   WEBVIEW2_LOADER  optional: WebView2Loader.dll to install beside it
;   ICON             the application icon
;   OUTFILE          where the installer is written
;   SIGN_SCRIPT      optional: sign.sh, which signs the uninstaller as makensis
;                    writes it (the certificate comes from the environment)
;
; The program starts this installer without arguments and exits half a second
; later, so the first attempts to replace tolvane.exe may find it still
; running: each file that a running tolvane holds open is retried for a while
; before the user (or, with /S, the exit code 2) hears about it.

Unicode true
Target amd64-unicode
; Started with CreateProcessW by the running program, which never elevates:
; a manifest that asked for administrator rights could not be started at all.
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma
CRCCheck on

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define PRODUCT "tolvane"
!define PUBLISHER "tolvane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.tolvane.desktop"
; Written by the program itself at every start; removed with it.
!define URL_SCHEME_KEY "Software\Classes\tolvane"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The program's own per-user data, named after its identifier.
!define APP_DATA "$LOCALAPPDATA\com.tolvane.desktop"
!define WEBVIEW_DATA "${APP_DATA}\WebView2"
; About five seconds of retries for a file that a running tolvane holds open.
!define IN_USE_ATTEMPTS 20
!define IN_USE_INTERVAL_MS 250

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An update goes where the previous version is, also when that was chosen
; with /D=.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

!ifdef SIGN_SCRIPT
    !uninstfinalize '"${SIGN_SCRIPT}" "%1"' = 0
!endif

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; FIXME: the finish page shows NSIS's stock side picture; it wants a 164 x 314
; bitmap of our own (MUI_WELCOMEFINISHPAGE_BITMAP).
!define MUI_FINISHPAGE_RUN "$INSTDIR\tolvane.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "tolvane-setup-windows.exe"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

; $R8 holds the path of the file in question.
LangString FILE_IN_USE ${LANG_ENGLISH} "$R8 is in use, most likely because ${PRODUCT} is still running.$\r$\n$\r$\nClose ${PRODUCT} and choose Retry, or Cancel to stop."
LangString FILE_IN_USE ${LANG_JAPANESE} "$R8 は使用中です。${PRODUCT} がまだ実行中の可能性があります。$\r$\n$\r$\n${PRODUCT} を終了してから「再試行」を、中止する場合は「キャンセル」を選んでください。"
LangString FILE_IN_USE_WAIT ${LANG_ENGLISH} "Waiting for ${PRODUCT} to exit: $R8 is in use."
LangString FILE_IN_USE_WAIT ${LANG_JAPANESE} "${PRODUCT} の終了を待っています: $R8 は使用中です。"
LangString FILE_IN_USE_LOG ${LANG_ENGLISH} "Stopped: $R8 is still in use."
LangString FILE_IN_USE_LOG ${LANG_JAPANESE} "$R8 が使用中のため中止しました。"

; The Microsoft Edge WebView2 Runtime, as its updater registers it: for the
; machine (32- or 64-bit registry view) or for this user. Setup cannot
; download it: without it, the user is told where to get it and may go on.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
LangString WEBVIEW2_MISSING ${LANG_ENGLISH} "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nInstall it from Microsoft's WebView2 page (the Evergreen Standalone Installer for x64), then start ${PRODUCT}.$\r$\n$\r$\nInstall ${PRODUCT} now anyway?"
LangString WEBVIEW2_MISSING ${LANG_JAPANESE} "${PRODUCT} には Microsoft Edge WebView2 ランタイムが必要ですが、このコンピューターにはインストールされていません。$\r$\n$\r$\nMicrosoft の WebView2 のページからインストールしてから (x64 用の Evergreen スタンドアロン インストーラー)、${PRODUCT} を起動してください。$\r$\n$\r$\nこのまま ${PRODUCT} をインストールしますか?"
LangString WEBVIEW2_MISSING_LOG ${LANG_ENGLISH} "The Microsoft Edge WebView2 Runtime is not installed: ${PRODUCT} starts once it is."
LangString WEBVIEW2_MISSING_LOG ${LANG_JAPANESE} "Microsoft Edge WebView2 ランタイムがインストールされていません。インストール後に ${PRODUCT} を起動できます。"

Function CheckWebView2Runtime
    SetRegView 32
    ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        SetRegView 64
        ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    SetRegView default
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
    ${EndIf}
    ${If} $0 == ""
    ${OrIf} $0 == "0.0.0.0"
        DetailPrint "$(WEBVIEW2_MISSING_LOG)"
        MessageBox MB_YESNO|MB_ICONEXCLAMATION "$(WEBVIEW2_MISSING)" /SD IDYES IDYES +2
        Abort "$(WEBVIEW2_MISSING_LOG)"
    ${EndIf}
FunctionEnd

; Runs the macro ATTEMPT on PATH (and ARGUMENT) until it does not set the
; error flag. After IN_USE_ATTEMPTS failures the user may retry or cancel;
; silent mode cancels. Cancelling aborts, which leaves every file not yet
; touched as it was and makes the exit code 2.
!macro RETRY_WHILE_IN_USE ATTEMPT PATH ARGUMENT
    StrCpy $R8 "${PATH}"
    StrCpy $R9 0
    ${Do}
        ClearErrors
        !insertmacro ${ATTEMPT} "${PATH}" "${ARGUMENT}"
        ${IfNot} ${Errors}
            ${Break}
        ${EndIf}
        ${If} $R9 == 0
            DetailPrint "$(FILE_IN_USE_WAIT)"
            ; One line in the list, not one per attempt.
            SetDetailsPrint none
        ${EndIf}
        IntOp $R9 $R9 + 1
        ${If} $R9 >= ${IN_USE_ATTEMPTS}
            SetDetailsPrint both
            ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(FILE_IN_USE)" /SD IDCANCEL IDRETRY`
                DetailPrint "$(FILE_IN_USE_LOG)"
                Abort "$(FILE_IN_USE_LOG)"
            ${EndIf}
            StrCpy $R9 0
        ${Else}
            Sleep ${IN_USE_INTERVAL_MS}
        ${EndIf}
    ${Loop}
    SetDetailsPrint both
!macroend

; Under SetOverwrite try, a file that cannot be opened for writing is skipped
; with the error flag set instead of NSIS's own Abort/Retry/Ignore box.
!macro TRY_INSTALL_FILE PATH SOURCE
    File "/oname=${PATH}" "${SOURCE}"
!macroend

!macro TRY_REMOVE_FILE PATH UNUSED
    Delete "${PATH}"
!macroend

Section "tolvane" SectionMain
    SectionIn RO
    Call CheckWebView2Runtime
    SetShellVarContext current
    SetOutPath "$INSTDIR"

    ; The program first: while it runs, it also holds the loader.
    SetOverwrite try
    !insertmacro RETRY_WHILE_IN_USE TRY_INSTALL_FILE "$INSTDIR\tolvane.exe" "${SOURCE_EXE}"
!ifdef WEBVIEW2_LOADER
    !insertmacro RETRY_WHILE_IN_USE TRY_INSTALL_FILE "$INSTDIR\WebView2Loader.dll" "${WEBVIEW2_LOADER}"
!endif
    SetOverwrite on

    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\tolvane.exe" "" "$INSTDIR\tolvane.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tolvane.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
    SetShellVarContext current

    ; A running tolvane keeps its executable: stop before anything is gone.
    !insertmacro RETRY_WHILE_IN_USE TRY_REMOVE_FILE "$INSTDIR\tolvane.exe" ""
    Delete "$INSTDIR\WebView2Loader.dll"
    Delete "$INSTDIR\uninstall.exe"
    ; Not /r: anything else in the folder is not ours to delete.
    RMDir "$INSTDIR"
    ; The webview's profile (cookies, storage, cache) that the program keeps.
    RMDir /r "${WEBVIEW_DATA}"
    RMDir "${APP_DATA}"

    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${URL_SCHEME_KEY}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
