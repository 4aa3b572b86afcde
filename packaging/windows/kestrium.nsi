; Kestrium's setup program for 64-bit Windows, built on Debian by scripts/windows-installer.sh
; from the folder of the zip. Per user into %LOCALAPPDATA%\Programs\Kestrium without
; administrator rights; for all users into Program Files\Kestrium when started as administrator
; or with /ALLUSERS. /S is silent, /D= names the folder (last on the command line, unquoted).
; The shortcuts start the program in Documents\Kestrium, where it writes its commands and the
; sketch; the uninstaller never removes that folder.
; While the program runs, the setup and the uninstaller change nothing: a box says so, or under /S
; the exit code is 5. The uninstaller works from a copy of itself and the one started ends at once
; with 0, unless started in place with _?= and its folder (last, unquoted), as the setup does: only
; then does its caller see the code, and uninstall.exe stays behind for the caller to delete.
;
; Defined by the build script: VERSION, SOURCE (the unzipped folder), OUTFILE, ICON,
; WIZARD_BITMAP (the finish page's picture, made from the logo), INSTALL_FILES and
; UNINSTALL_FILES (the folder's file list as File and Delete lines).

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define APP_NAME "Кестриум"
!define APP_KEY "Kestrium"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_KEY}"
!define ACTIVE_SETUP_KEY "Software\Microsoft\Active Setup\Installed Components\${APP_KEY}"
!define PUBLISHER "Кестриум"
; The working folder: plain ASCII, since the sketch is named after it and arduino-cli's sketch
; names allow only Latin letters, digits, '_', '.' and '-'.
!define WORK_FOLDER "Kestrium"
!searchreplace VERSION_COMMAS "${VERSION}.0" "." ","

Name "${APP_NAME}"
Caption "Установка: ${APP_NAME} ${VERSION}"
UninstallCaption "Удаление: ${APP_NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
BrandingText "${APP_NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1049 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка программы ${APP_NAME}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "${PUBLISHER}"

Var AllUsers ; 1: Program Files, HKLM and the common Start menu
Var Elevated ; 1: started as administrator
Var ScopeChoice
Var ScopeUser
Var ScopeAll
Var DefaultDir ; the folder ApplyScope chose last, replaced when the scope changes

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD_BITMAP}"
!define MUI_ABORTWARNING

Page custom ScopePage ScopePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Запустить ${APP_NAME}"
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Russian"

; The installing user's working folder, and for all users the path every shortcut names.
!macro WorkFolderOf out
    ${If} $AllUsers == 1
        ; One shortcut serves every user: Windows expands the variable when it starts it.
        StrCpy ${out} "%USERPROFILE%\Documents\${WORK_FOLDER}"
    ${Else}
        StrCpy ${out} "$DOCUMENTS\${WORK_FOLDER}"
    ${EndIf}
!macroend

; A running program keeps its files: the setup and the uninstaller both stop before anything is
; changed, and say what to try again.
!macro StopIfRunning what
    ${If} ${FileExists} "$INSTDIR\kestrium.exe"
        ClearErrors
        FileOpen $0 "$INSTDIR\kestrium.exe" a
        ${If} ${Errors}
            MessageBox MB_OK|MB_ICONSTOP "${APP_NAME} запущен. Закройте программу и повторите ${what}." /SD IDOK
            SetErrorLevel 5
            Quit
        ${EndIf}
        FileClose $0
    ${EndIf}
!macroend

Function .onInit
    ${GetParameters} $R0
    UserInfo::GetAccountType
    Pop $0
    StrCpy $Elevated 0
    ${If} $0 == "Admin"
        StrCpy $Elevated 1
    ${EndIf}
    StrCpy $AllUsers $Elevated
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/CURRENTUSER" $1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 0
    ${EndIf}
    ${If} $AllUsers == 1
    ${AndIf} $Elevated == 0
    ${AndIf} ${Silent}
        ; ERROR_ELEVATION_REQUIRED: nothing has been touched.
        SetErrorLevel 740
        Quit
    ${EndIf}
    Call ApplyScope
FunctionEnd

; Shell folders, registry root and default folder of the chosen scope; an earlier install of
; that scope is replaced where it is.
Function ApplyScope
    ${If} $AllUsers == 1
        SetShellVarContext all
        ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
        StrCpy $2 "$PROGRAMFILES64\${APP_KEY}"
    ${Else}
        SetShellVarContext current
        ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
        StrCpy $2 "$LOCALAPPDATA\Programs\${APP_KEY}"
    ${EndIf}
    ; /D= on the command line sets $INSTDIR before .onInit and wins.
    ${If} $INSTDIR == ""
    ${OrIf} $INSTDIR == $DefaultDir
        ${If} $1 != ""
            StrCpy $INSTDIR $1
        ${Else}
            StrCpy $INSTDIR $2
        ${EndIf}
        StrCpy $DefaultDir $INSTDIR
    ${EndIf}
FunctionEnd

Function ScopePage
    !insertmacro MUI_HEADER_TEXT "Для кого установить" "Выберите, кому будет доступна программа."
    nsDialogs::Create 1018
    Pop $ScopeChoice
    ${NSD_CreateRadioButton} 0 10u 100% 12u "Только для меня (права администратора не нужны)"
    Pop $ScopeUser
    ${NSD_CreateRadioButton} 0 30u 100% 12u "Для всех пользователей компьютера (нужны права администратора)"
    Pop $ScopeAll
    ${NSD_CreateLabel} 0 55u 100% 36u "Ярлыки запускают программу в папке Документы\${WORK_FOLDER} пользователя: там сохраняются команды и прошивка."
    Pop $0
    ${If} $AllUsers == 1
        ${NSD_Check} $ScopeAll
    ${Else}
        ${NSD_Check} $ScopeUser
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ScopePageLeave
    ${NSD_GetState} $ScopeAll $0
    ${If} $0 == ${BST_CHECKED}
        ${If} $Elevated == 0
            ; Start again as administrator, with the choice already made.
            ExecShell "runas" "$EXEPATH" "/ALLUSERS"
            Quit
        ${EndIf}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    Call ApplyScope
FunctionEnd

Function RunProgram
    ${If} $AllUsers == 1
        SetOutPath "$PROFILE\Documents\${WORK_FOLDER}"
    ${Else}
        SetOutPath "$DOCUMENTS\${WORK_FOLDER}"
    ${EndIf}
    Exec '"$INSTDIR\kestrium.exe"'
FunctionEnd

Section "!${APP_NAME}" SecProgram
    SectionIn RO
    !insertmacro StopIfRunning "установку"
    ; An earlier version goes first, by its own list, so that none of its files stays behind.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR' $0
        Delete "$INSTDIR\uninstall.exe"
    ${EndIf}

    !include "${INSTALL_FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ${If} $AllUsers == 1
        StrCpy $R9 HKLM
        ; Each user's working folder is made at that user's next logon, once.
        WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "${APP_NAME}"
        ; Active Setup compares versions written with commas.
        WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "${VERSION_COMMAS}"
        WriteRegExpandStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" '"%SystemRoot%\System32\cmd.exe" /d /c if not exist "%USERPROFILE%\Documents\${WORK_FOLDER}" mkdir "%USERPROFILE%\Documents\${WORK_FOLDER}"'
        CreateDirectory "$PROFILE\Documents\${WORK_FOLDER}"
    ${Else}
        CreateDirectory "$DOCUMENTS\${WORK_FOLDER}"
    ${EndIf}

    ; The shortcut's working folder is $OUTDIR.
    !insertmacro WorkFolderOf $OUTDIR
    CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\kestrium.exe" "" "$INSTDIR\kestrium.exe" 0 SW_SHOWNORMAL "" "Управление сервоприводами робота-манипулятора"

    ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
    ${If} $AllUsers == 1
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrium.exe,0"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
        WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${Else}
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrium.exe,0"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
        WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${EndIf}
SectionEnd

Section "Ярлык на рабочем столе" SecDesktop
    !insertmacro WorkFolderOf $OUTDIR
    CreateShortcut "$DESKTOP\${APP_NAME}.lnk" "$INSTDIR\kestrium.exe" "" "$INSTDIR\kestrium.exe" 0 SW_SHOWNORMAL "" "Управление сервоприводами робота-манипулятора"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "Программа, её картинки, список плат boards.json и примеры последовательностей."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "Ярлык «${APP_NAME}» на рабочем столе."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; A failed install leaves nothing behind: what this run put in place goes again.
Function .onInstFailed
    Call RemoveInstalled
    SetErrorLevel 3
FunctionEnd

; The program's folder goes last, so that its being gone means the uninstall has ended.
!macro RemoveInstalledBody
    Delete "$SMPROGRAMS\${APP_NAME}.lnk"
    Delete "$DESKTOP\${APP_NAME}.lnk"
    ${If} $AllUsers == 1
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
        DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
    ${Else}
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}
    !include "${UNINSTALL_FILES}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
!macroend

Function RemoveInstalled
    !insertmacro RemoveInstalledBody
FunctionEnd

; The scope is the one whose Uninstall key names this folder.
Function un.onInit
    StrCpy $AllUsers 0
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        StrCpy $AllUsers 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd

; The users' Documents\Kestrium, with their commands and sketches, stays.
Section "Uninstall"
    !insertmacro StopIfRunning "удаление"
    !insertmacro RemoveInstalledBody
SectionEnd
