; Installer of Zelvora and Cofrix for 64-bit Windows, built with Debian's NSIS:
;   makensis -DVERSAO=1.0.0 -DORIGEM=<folder with zelvora.exe and cofrix.exe> -DSAIDA=<Setup.exe>
; Both programs read Banco.ini beside themselves and write their ini files and Logs there, so
; they go into the store system's own folder, not Program Files. Uninstalling removes only
; what this installer put there.
; Silent use: Setup.exe /S /D=C:\Loja   and   Desinstalar-Zelvora.exe /S

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifndef VERSAO
  !error "-DVERSAO= is required"
!endif
!ifndef ORIGEM
  !error "-DORIGEM= is required"
!endif
!ifndef SAIDA
  !define SAIDA "Zelvora-Setup-${VERSAO}.exe"
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define CHAVE_DESINSTALAR "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvora"
!define CHAVE_AUTOSTART "Software\Microsoft\Windows\CurrentVersion\Run"
!define DESINSTALADOR "Desinstalar-Zelvora.exe"
; Access rights for OpenMutexW / OpenEventW.
!define SYNCHRONIZE_E_MODIFICAR 0x00100001
!define EVENT_MODIFY_STATE 0x0002

Name "Zelvora ${VERSAO}"
OutFile "${SAIDA}"
InstallDir "C:\"
InstallDirRegKey HKLM "${CHAVE_DESINSTALAR}" "InstallLocation"
BrandingText "Zelvora ${VERSAO}"

VIProductVersion "${VERSAO}.0"
VIAddVersionKey /LANG=1046 "ProductName" "Zelvora"
VIAddVersionKey /LANG=1046 "CompanyName" "DravSoft"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do Zelvora e do Cofrix"
VIAddVersionKey /LANG=1046 "FileVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${VERSAO}"
VIAddVersionKey /LANG=1046 "LegalCopyright" "DravSoft"

Var ZelvoraEstavaAberto

!define MUI_ABORTWARNING
!define MUI_DIRECTORYPAGE_TEXT_TOP "Escolha a pasta do sistema da loja: a que tem o arquivo Banco.ini.$\r$\n$\r$\nO Zelvora e o Cofrix são instalados nela; leem o Banco.ini dessa pasta e gravam ali os seus arquivos .ini, os Logs e os backups."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Pasta do sistema da loja"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE VerificarPasta
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\zelvora.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "-mostrar"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o Zelvora"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

Function VerificarPasta
  ${IfNot} ${FileExists} "$INSTDIR\Banco.ini"
    ${IfNot} ${Cmd} `MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Não há Banco.ini em $INSTDIR.$\r$\n$\r$\nO Zelvora e o Cofrix só conectam ao banco com o Banco.ini na mesma pasta. Instalar nesta pasta mesmo assim?" /SD IDYES IDYES`
      Abort
    ${EndIf}
  ${EndIf}
FunctionEnd

; A running Zelvora holds its files open. It is asked to close the way a start with
; "-reiniciar" asks it: the restart event is signalled and the running copy ends, which frees
; its single-instance mutex; owning that mutex here means it is gone. Cofrix has no such
; signal, so the user is asked to close it.
!macro FECHAR_PROGRAMAS UN
Function ${UN}FecharProgramas
  StrCpy $ZelvoraEstavaAberto 0
  System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE_E_MODIFICAR}, i 0, w "Zelvora_InstanciaUnica") p .r0'
  ${If} $0 P<> 0
    StrCpy $ZelvoraEstavaAberto 1
    DetailPrint "Fechando o Zelvora em execução"
    ${Do}
      System::Call 'kernel32::WaitForSingleObject(p r0, i 0) i .r2'
      ${If} $2 = 0
      ${OrIf} $2 = 0x80
        ${Break}
      ${EndIf}
      System::Call 'kernel32::OpenEventW(i ${EVENT_MODIFY_STATE}, i 0, w "Zelvora_Reiniciar") p .r1'
      ${If} $1 P<> 0
        System::Call 'kernel32::SetEvent(p r1)'
        System::Call 'kernel32::CloseHandle(p r1)'
        System::Call 'kernel32::WaitForSingleObject(p r0, i 15000) i .r2'
        ${If} $2 = 0
        ${OrIf} $2 = 0x80
          ${Break}
        ${EndIf}
        StrCpy $3 "O Zelvora ainda está encerrando. Tente novamente."
      ${Else}
        StrCpy $3 "Feche o Zelvora pela bandeja e tente novamente."
      ${EndIf}
      ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$3" /SD IDCANCEL IDRETRY`
        System::Call 'kernel32::CloseHandle(p r0)'
        Abort "$3"
      ${EndIf}
    ${Loop}
    System::Call 'kernel32::ReleaseMutex(p r0)'
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  ${Do}
    System::Call 'kernel32::OpenMutexW(i ${SYNCHRONIZE_E_MODIFICAR}, i 0, w "DravSoft_Cofrix_Unico") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O Cofrix está aberto. Feche-o e clique em Repetir." /SD IDCANCEL IDRETRY`
      Abort "O Cofrix está aberto."
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro FECHAR_PROGRAMAS ""
!insertmacro FECHAR_PROGRAMAS "un."

Section "Zelvora e Cofrix"
  SetShellVarContext all
  ${IfNot} ${FileExists} "$INSTDIR\Banco.ini"
    DetailPrint "Aviso: não há Banco.ini em $INSTDIR; os programas não conectarão ao banco sem ele."
  ${EndIf}
  Call FecharProgramas

  SetOutPath "$INSTDIR"
  File "${ORIGEM}\zelvora.exe"
  File "${ORIGEM}\cofrix.exe"
  WriteUninstaller "$INSTDIR\${DESINSTALADOR}"

  CreateDirectory "$SMPROGRAMS\Zelvora"
  CreateShortcut "$SMPROGRAMS\Zelvora\Zelvora.lnk" "$INSTDIR\zelvora.exe" "-mostrar"
  CreateShortcut "$SMPROGRAMS\Zelvora\Cofrix.lnk" "$INSTDIR\cofrix.exe" "-janela"
  CreateShortcut "$SMPROGRAMS\Zelvora\Desinstalar o Zelvora.lnk" "$INSTDIR\${DESINSTALADOR}"

  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayName" "Zelvora e Cofrix"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayVersion" "${VERSAO}"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "Publisher" "DravSoft"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "DisplayIcon" "$INSTDIR\zelvora.exe"
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "UninstallString" '"$INSTDIR\${DESINSTALADOR}"'
  WriteRegStr HKLM "${CHAVE_DESINSTALAR}" "QuietUninstallString" '"$INSTDIR\${DESINSTALADOR}" /S'
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoModify" 1
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/M=*.exe /S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKLM "${CHAVE_DESINSTALAR}" "EstimatedSize" "$0"

  ; The copy closed for the update comes back as it was: tray icon only.
  ${If} $ZelvoraEstavaAberto = 1
    Exec '"$INSTDIR\zelvora.exe"'
  ${EndIf}
SectionEnd

; Only the files installed above go: Banco.ini, the programs' ini files, Logs and backups
; belong to the store and stay.
Section "Uninstall"
  SetShellVarContext all
  Call un.FecharProgramas
  Delete "$INSTDIR\zelvora.exe"
  Delete "$INSTDIR\cofrix.exe"
  Delete "$INSTDIR\${DESINSTALADOR}"
  Delete "$SMPROGRAMS\Zelvora\Zelvora.lnk"
  Delete "$SMPROGRAMS\Zelvora\Cofrix.lnk"
  Delete "$SMPROGRAMS\Zelvora\Desinstalar o Zelvora.lnk"
  RMDir "$SMPROGRAMS\Zelvora"
  ReadRegStr $0 HKCU "${CHAVE_AUTOSTART}" "Zelvora"
  ${If} $0 == '"$INSTDIR\zelvora.exe"'
    DeleteRegValue HKCU "${CHAVE_AUTOSTART}" "Zelvora"
  ${EndIf}
  DeleteRegKey HKLM "${CHAVE_DESINSTALAR}"
  RMDir "$INSTDIR"
SectionEnd
