; The Windows setup: a per-user install, without administrator rights, in Japanese.
; makensis is given VERSION, PROGRAMS (the folder with the three executables), ICON and OUTFILE
; with /D by the build (tovanel/assets/setup/Packages.cmake).
;
; Switches besides /S and /D=: the uninstaller's /REMOVEDATA also removes the settings database
; and the run logs (its page has a box for it; a silent uninstall keeps them otherwise).

Unicode true
; The programs are 64-bit, so the setup is too.
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Tovanel"
!define PUBLISHER "The Tovanel developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tovanel"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALLER "Uninstall.exe"
; Where an installed Tovanel keeps kwbackup.db and log\: the installed folder holds the mark
; below, so the program does not take that writable folder for a portable one.
!define DATA_FOLDER "$LOCALAPPDATA\Tovanel"
!define INSTALLED_MARK "tovanel-installed"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tovanel"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
; What was done stays on view until the user goes on.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TEXT "${PRODUCT} ${VERSION} をこのコンピューターにインストールします。$\r$\n$\r$\nインストールはこのユーザーだけのもので、管理者の権限は要りません。以前のバージョンがあれば置き換えます。バックアップの設定と履歴はそのまま使えます。$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_COMPONENTSPAGE_TEXT_TOP "Windows にサインインしたときに ${PRODUCT} を起動するかどうかを選んでください。スケジュールによるバックアップは、${PRODUCT} が起動している間だけ実行されます。"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE AskToEndPrograms
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tovanel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "${PRODUCT} を起動する"
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "設定と履歴 (kwbackup.db) と実行ログは、チェックを付けたときだけ ${DATA_FOLDER} から削除します。バックアップ先のコピーは削除しません。"
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "削除するもの:"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.HideSpaceRequired
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileDescription" "${PRODUCT} セットアップ"
VIAddVersionKey /LANG=${LANG_JAPANESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_JAPANESE} "LegalCopyright" "Copyright (C) 2026 ${PUBLISHER}"

; A running program keeps its executable from being written: the setup and the uninstaller ask
; the user to end it rather than replace or remove files in use, and a running backup is never
; cut short. A silent run ends there, with status 2.
!macro DefineAskToEndPrograms UN
    Function ${UN}HeldProgram
        StrCpy $R0 ""
        Push "Tovanel.exe"
        Push "Nubrick.exe"
        Push "tovanel-run.exe"
        ${For} $R2 1 3
            Pop $R1
            ${If} $R0 == ""
            ${AndIf} ${FileExists} "$INSTDIR\$R1"
                ClearErrors
                FileOpen $R3 "$INSTDIR\$R1" a
                ${If} ${Errors}
                    StrCpy $R0 $R1
                ${Else}
                    FileClose $R3
                ${EndIf}
            ${EndIf}
        ${Next}
    FunctionEnd

    Function ${UN}AskToEndPrograms
        ${Do}
            Call ${UN}HeldProgram
            ${If} $R0 == ""
                Return
            ${EndIf}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} を終了してから続けてください。$\r$\n$\r$\n$INSTDIR の $R0 が動いています。通知領域の ${PRODUCT} のアイコンを右クリックして「終了」を選んでください (バックアップの実行中は、その終わりを待ってから終了します)。$\r$\n$\r$\n終了したら「再試行」を押してください。" /SD IDCANCEL IDRETRY retry
            Abort
            retry:
        ${Loop}
    FunctionEnd
!macroend
!insertmacro DefineAskToEndPrograms ""
!insertmacro DefineAskToEndPrograms "un."

; Each step says what it does in a few words (the status line would cut long paths short); the
; end of each section lets the closing line through again.
!macro Step TEXT
    SetDetailsPrint both
    DetailPrint "${TEXT}"
    SetDetailsPrint none
!macroend

Section "${PRODUCT}" SecPrograms
    SectionIn RO
    Call AskToEndPrograms
    !insertmacro Step "プログラムをコピーしています..."
    SetOutPath "$INSTDIR"
    File "${PROGRAMS}\Tovanel.exe"
    File "${PROGRAMS}\Nubrick.exe"
    File "${PROGRAMS}\tovanel-run.exe"
    FileOpen $0 "$INSTDIR\${INSTALLED_MARK}" w
    FileClose $0
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    !insertmacro Step "スタート メニューにショートカットを作っています..."
    CreateDirectory "$SMPROGRAMS\${PRODUCT}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\Tovanel.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} のアンインストール.lnk" "$INSTDIR\${UNINSTALLER}"

    ; Written again by the next section when it stays chosen.
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"

    !insertmacro Step "アプリの一覧に登録しています..."
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tovanel.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
    SetDetailsPrint both
SectionEnd

Section "Windows の起動時に開始" SecStartup
    ; The Run key rather than a Startup shortcut: one value of our own that the uninstaller
    ; removes exactly, which Task Manager's Startup tab can still turn off.
    !insertmacro Step "Windows の起動時に開始するようにしています..."
    WriteRegStr HKCU "${RUN_KEY}" "${PRODUCT}" '"$INSTDIR\Tovanel.exe"'
    SetDetailsPrint both
SectionEnd

; A fresh install starts with Windows; an upgrade keeps what the last install chose.
Function .onInit
    ClearErrors
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${IfNot} ${Errors}
        ClearErrors
        ReadRegStr $0 HKCU "${RUN_KEY}" "${PRODUCT}"
        ${If} ${Errors}
            !insertmacro UnselectSection ${SecStartup}
        ${EndIf}
    ${EndIf}
FunctionEnd

Section "un.${PRODUCT} のプログラムとショートカット" SecUnPrograms
    SectionIn RO
    Call un.AskToEndPrograms
    !insertmacro Step "ショートカットを削除しています..."
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
    Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} のアンインストール.lnk"
    RMDir "$SMPROGRAMS\${PRODUCT}"
    DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"

    !insertmacro Step "プログラムを削除しています..."
    Delete "$INSTDIR\Tovanel.exe"
    Delete "$INSTDIR\Nubrick.exe"
    Delete "$INSTDIR\tovanel-run.exe"
    Delete "$INSTDIR\${INSTALLED_MARK}"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only when empty: whatever the user put there stays.
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    SetDetailsPrint both
SectionEnd

; Only what the program writes there: the database, its journal, its run lock and the run logs.
Section /o "un.設定と履歴 (kwbackup.db) と実行ログ" SecUnData
    !insertmacro Step "設定と履歴、実行ログを削除しています..."
    Delete "${DATA_FOLDER}\kwbackup.db"
    Delete "${DATA_FOLDER}\kwbackup.db-journal"
    Delete "${DATA_FOLDER}\kwbackup.db.run-lock"
    Delete "${DATA_FOLDER}\log\run-*.log"
    RMDir "${DATA_FOLDER}\log"
    RMDir "${DATA_FOLDER}"
    SetDetailsPrint both
SectionEnd

; Removing takes no room.
Function un.HideSpaceRequired
    ShowWindow $mui.ComponentsPage.SpaceRequired ${SW_HIDE}
FunctionEnd

Function un.onInit
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/REMOVEDATA" $1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecUnData}
    ${EndIf}
FunctionEnd
