#!/usr/bin/env bash
# Runs the Windows installer under wine, silently, in a wine prefix of its own:
#   1. install into a store folder that holds Banco.ini, the programs' ini files, Logs and a
#      backup; the programs, the uninstaller, the Start-menu entries and the uninstall key land;
#   2. install again while a stand-in for a running Zelvora holds the single-instance mutex and
#      waits on the restart event: the installer must make it close, then finish;
#   3. uninstall: the programs, entries and key go; the store's files stay.
# Usage: testar_instalador.sh SETUP.exe [work folder]
set -euo pipefail

SETUP="$(readlink -f "$1")"
TRAB="${2:-$(dirname "$SETUP")/teste-instalador}"
[ -f "$SETUP" ] || { echo "instalador não encontrado: $1" >&2; exit 1; }

export WINEPREFIX="$TRAB/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
C="$WINEPREFIX/drive_c"
LOJA="$C/Loja"
MENU="$C/ProgramData/Microsoft/Windows/Start Menu/Programs/Zelvora"
# NSIS's destination switch, the last argument ("/" + "D=" + the folder, unquoted).
DESTINO="/""D=C:\\Loja"
CHAVE='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zelvora'

falhas=0
ok()    { printf '  ok    %s\n' "$*"; }
falhou() { printf '  FALHA %s\n' "$*"; falhas=$((falhas + 1)); }
confere() { local d="$1"; shift; if "$@"; then ok "$d"; else falhou "$d"; fi; }
w() { setsid -w wine "$@" </dev/null; }

# Bounded wait for a condition (a command), in tenths of a second.
esperar() { local n="$1"; shift; while ! "$@"; do n=$((n - 1)); [ "$n" -gt 0 ] || return 1; sleep 0.1; done; }

mkdir -p "$TRAB" "$WINEPREFIX"
WSERVER_INICIADO=""
encerrar() {
  [ -n "$WSERVER_INICIADO" ] && wineserver -k 2>/dev/null || true
}
trap encerrar EXIT

# One wineserver for the whole run: every wine start is then a fraction of a second. A server
# left on this prefix by an interrupted run is ended first.
wineserver -k 2>/dev/null || true
wineserver -p
WSERVER_INICIADO=1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "[instalador] criando o prefixo wine em $WINEPREFIX"
fi
w wineboot -i >/dev/null 2>&1

rm -rf "$LOJA" "$MENU"
mkdir -p "$LOJA/Logs" "$LOJA/Backup"
printf '[BD]\r\nCaminho=localhost:C:\\Loja\\DADOS.FDB\r\n' > "$LOJA/Banco.ini"
printf '[Fila]\r\n' > "$LOJA/Zelvora.ini"
printf '[Backup]\r\n' > "$LOJA/Cofrix.ini"
# Today's: the Zelvora started during the test clears day logs past their days on its own.
LOG="Logs/Zelvora_$(date +%Y%m%d).log"
echo registro > "$LOJA/$LOG"
echo copia > "$LOJA/Backup/DADOS_20260101_0300.fbk"

echo "[instalador] instalação silenciosa"
rc=0; w "$SETUP" /S "$DESTINO" >/dev/null 2>&1 || rc=$?
confere "Setup /S termina com 0 (foi $rc)" [ "$rc" = 0 ]
for f in zelvora.exe cofrix.exe Desinstalar-Zelvora.exe; do
  confere "instalado $f" [ -f "$LOJA/$f" ]
done
for f in Zelvora.lnk Cofrix.lnk "Desinstalar o Zelvora.lnk"; do
  confere "menu Iniciar: $f" [ -f "$MENU/$f" ]
done
confere "chave de desinstalação aponta a pasta" \
  bash -c "wine reg query '$CHAVE' /v InstallLocation 2>/dev/null | grep -qi 'C:.Loja'"

echo "[instalador] reinstalação com o Zelvora aberto"
cat > "$TRAB/aberto.c" <<'EOF'
/* Stands in for a running Zelvora: owns the single-instance mutex, offers the restart
   event, and ends when the event is signalled (exit 0) or after two minutes (exit 1). */
#include <windows.h>
int main(void) {
    HANDLE m = CreateMutexW(NULL, FALSE, L"Zelvora_InstanciaUnica");
    if (!m || WaitForSingleObject(m, 15000) != WAIT_OBJECT_0) return 2;
    HANDLE e = CreateEventW(NULL, FALSE, FALSE, L"Zelvora_Reiniciar");
    if (!e) return 3;
    HANDLE f = CreateFileW(L"C:\\aberto-pronto", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    CloseHandle(f);
    DWORD r = WaitForSingleObject(e, 120000);
    Sleep(500);
    ReleaseMutex(m);
    return r == WAIT_OBJECT_0 ? 0 : 1;
}
EOF
x86_64-w64-mingw32-gcc-posix -O2 -static "$TRAB/aberto.c" -o "$TRAB/aberto.exe"
rm -f "$C/aberto-pronto" "$TRAB/aberto.rc"
( rc=0; w "$TRAB/aberto.exe" >/dev/null 2>&1 || rc=$?; echo "$rc" > "$TRAB/aberto.rc" ) &
if esperar 300 test -f "$C/aberto-pronto"; then
  rc=0; w "$SETUP" /S "$DESTINO" >/dev/null 2>&1 || rc=$?
  confere "Setup /S sobre o Zelvora aberto termina com 0 (foi $rc)" [ "$rc" = 0 ]
  esperar 300 test -s "$TRAB/aberto.rc" || true
  confere "o Zelvora aberto foi fechado pelo sinal de reinício (saída $(cat "$TRAB/aberto.rc" 2>/dev/null))" \
    [ "$(cat "$TRAB/aberto.rc" 2>/dev/null)" = 0 ]
  # The installer starts the new copy again; it has no display here and is stopped.
  w taskkill /f /im zelvora.exe >/dev/null 2>&1 || true
else
  falhou "o substituto do Zelvora não ficou pronto"
fi
wait

echo "[instalador] desinstalação silenciosa"
rc=0; w 'C:\Loja\Desinstalar-Zelvora.exe' /S >/dev/null 2>&1 || rc=$?
confere "desinstalador /S termina com 0 (foi $rc)" [ "$rc" = 0 ]
# The uninstaller runs on from a copy of itself in the temporary folder.
sumiu() { [ ! -e "$LOJA/zelvora.exe" ] && [ ! -e "$LOJA/Desinstalar-Zelvora.exe" ]; }
confere "programas removidos" esperar 600 sumiu
confere "cofrix.exe removido" [ ! -e "$LOJA/cofrix.exe" ]
confere "entradas do menu Iniciar removidas" [ ! -e "$MENU" ]
confere "chave de desinstalação removida" \
  bash -c "! wine reg query '$CHAVE' >/dev/null 2>&1"
for f in Banco.ini Zelvora.ini Cofrix.ini "$LOG" Backup/DADOS_20260101_0300.fbk; do
  confere "mantido $f" [ -f "$LOJA/$f" ]
done

if [ "$falhas" -ne 0 ]; then
  echo "[instalador] $falhas verificações falharam" >&2
  exit 1
fi
echo "[instalador] tudo certo"
