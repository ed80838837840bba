# SPDX-FileCopyrightText: 2026 Korvanelle
# SPDX-License-Identifier: LicenseRef-Korvanelle

; The Windows installer of korvanelle-update: the update wizard progXEDO, the
; command-line program xedo-update and the update station xedo-station, with
; the Qt and mingw-w64 runtime
; DLLs and the Qt plugins they load and the notices of them all
; (THIRD-PARTY.txt, licenses/), installed per machine into Program Files
; after the product's licence is accepted, with Start-menu entries for the
; wizard and the station and an uninstaller listed under Apps. In English, Nederlands or
; Deutsch, by the system's language.
;
; Built by scripts/windows-package.sh, which passes:
;   VERSION      the release, x.y.z
;   PRODUCT_ID   the package's name (the key under Uninstall)
;   PRODUCT_NAME the product's name in English (the default folder, the
;                English entry names)
;   PUBLISHER    the publisher
;   OUTFILE      the installer to write
;   FILES_NSH    the generated list of files to install (one File per staged file)
;   UNFILES_NSH  the generated list of the same files and folders to remove
;   SIZE_KB      the installed size in KiB, for Apps
;   ICON         the installer's and uninstaller's icon (.ico)
;   LICENSE_FILE the product's licence, shown before anything is installed
;                (the staged licenses/Korvanelle.txt)
;   SIGN_COMMAND (only when signing) scripts/sign-windows.sh, which signs the
;                uninstaller as it is made
; Silent: setup.exe /S [/D=C:\Other\Folder] and uninstall.exe /S.

Unicode true
; 64-bit stubs: the programs are 64-bit, and so is the installer, which
; therefore sees the 64-bit Program Files and registry without redirection.
Target amd64-unicode
RequestExecutionLevel admin
ManifestDPIAware true
SetCompressor /SOLID lzma

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_ID}"
!define UNINSTALLER "uninstall.exe"

!include "MUI2.nsh"
!include "LogicLib.nsh"

; The uninstaller is written by the installer, from a copy made here: signed
; here, it is signed where it lands too.
!ifdef SIGN_COMMAND
  !uninstfinalize '"${SIGN_COMMAND}" sign "%1"' = 0
!endif

Name "$(ProductName)"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT_NAME}"
; A second install goes where the first one went.
InstallDirRegKey HKLM "${UNINST_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
; The product's own licence, to be accepted; the notices of the software of
; others it holds are installed beside the programs.
!define MUI_LICENSEPAGE_TEXT_TOP "$(LicenceTop)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The installer starts in the user's language when it is one of these, else
; in the first (English). No language question is asked.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Dutch"
!insertmacro MUI_LANGUAGE "German"

; The name of the Start-menu entry and of the entry under Apps: the same words
; as the Linux menu entry (packaging/nl.korvanelle.progxedo.desktop).
LangString ProductName ${LANG_ENGLISH} "${PRODUCT_NAME}"
LangString ProductName ${LANG_DUTCH}   "Korvanelle-server bijwerken"
LangString ProductName ${LANG_GERMAN}  "Korvanelle-Server aktualisieren"

LangString Description ${LANG_ENGLISH} "Reprograms the firmware of a Korvanelle server over a serial port"
LangString Description ${LANG_DUTCH}   "Programmeert de firmware van een Korvanelle-server opnieuw via een seriële poort"
LangString Description ${LANG_GERMAN}  "Programmiert die Firmware eines Korvanelle-Servers über eine serielle Schnittstelle neu"

; The station's entry: the words of its Linux menu entry
; (packaging/nl.korvanelle.xedostation.desktop).
LangString StationName ${LANG_ENGLISH} "Korvanelle Update Station"
LangString StationName ${LANG_DUTCH}   "Korvanelle-updatestation"
LangString StationName ${LANG_GERMAN}  "Korvanelle-Update-Station"

LangString StationDescription ${LANG_ENGLISH} "Reprograms Korvanelle servers one after another on a bench of serial ports"
LangString StationDescription ${LANG_DUTCH}   "Programmeert Korvanelle-servers een voor een opnieuw op een bank van seriële poorten"
LangString StationDescription ${LANG_GERMAN}  "Programmiert Korvanelle-Server nacheinander an mehreren seriellen Schnittstellen neu"

LangString LicenceTop ${LANG_ENGLISH} "Korvanelle's licence. Those of others' software in this program: THIRD-PARTY.txt and the folder licenses."
LangString LicenceTop ${LANG_DUTCH}   "De licentie van Korvanelle (in het Engels). Die van de software van anderen in dit programma: THIRD-PARTY.txt en de map licenses."
LangString LicenceTop ${LANG_GERMAN}  "Die Lizenz von Korvanelle (auf Englisch). Die der Software anderer in diesem Programm: THIRD-PARTY.txt und der Ordner licenses."

LangString NeedAdmin ${LANG_ENGLISH} "Installing and removing $(ProductName) needs an administrator's rights, as it goes into Program Files for every user of this computer."
LangString NeedAdmin ${LANG_DUTCH}   "Voor het installeren en verwijderen van $(ProductName) zijn beheerdersrechten nodig, omdat het voor alle gebruikers van deze computer in Program Files komt."
LangString NeedAdmin ${LANG_GERMAN}  "Zum Installieren und Entfernen von $(ProductName) sind Administratorrechte nötig, da es für alle Benutzer dieses Computers unter Program Files liegt."

; Per machine only: without an administrator's rights (no elevation offered,
; or an account that cannot have them) stop before anything is written.
!macro RequireAdmin
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "$(NeedAdmin)" /SD IDOK
    SetErrorLevel 740 ; ERROR_ELEVATION_REQUIRED
    Quit
  ${EndIf}
!macroend
Function .onInit
  !insertmacro RequireAdmin
FunctionEnd
Function un.onInit
  !insertmacro RequireAdmin
FunctionEnd

VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright 2026 ${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT_NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Section "Install"
  ; The Start-menu entry goes to all users' Start menu.
  SetShellVarContext all
  SetRegView 64

  !include "${FILES_NSH}"

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The wizard starts in the folder it lives in.
  CreateShortcut "$SMPROGRAMS\$(ProductName).lnk" "$INSTDIR\progXEDO.exe" "" \
      "$INSTDIR\progXEDO.exe" 0 SW_SHOWNORMAL "" "$(Description)"
  ; The station asks for its station file.
  CreateShortcut "$SMPROGRAMS\$(StationName).lnk" "$INSTDIR\xedo-station.exe" "" \
      "$INSTDIR\xedo-station.exe" 0 SW_SHOWNORMAL "" "$(StationDescription)"

  WriteRegStr   HKLM "${UNINST_KEY}" "DisplayName" "$(ProductName)"
  WriteRegStr   HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr   HKLM "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr   HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\progXEDO.exe,0"
  WriteRegStr   HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr   HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr   HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64

  ; Exactly the files the installer put there, then the folders if that left
  ; them empty: anything else a user put in the folder stays.
  !include "${UNFILES_NSH}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  ; The entry carries the name of the language it was installed in, which
  ; need not be the uninstaller's: each of the three names is ours.
  Delete "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  Delete "$SMPROGRAMS\Korvanelle-server bijwerken.lnk"
  Delete "$SMPROGRAMS\Korvanelle-Server aktualisieren.lnk"
  Delete "$SMPROGRAMS\Korvanelle Update Station.lnk"
  Delete "$SMPROGRAMS\Korvanelle-updatestation.lnk"
  Delete "$SMPROGRAMS\Korvanelle-Update-Station.lnk"

  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
