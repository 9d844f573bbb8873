#!/bin/bash
# Screenshots of the Windows programs' windows under wine, into BUILD_WIN/screenshots/.
# Called by testar.sh with its Xvfb (DISPLAY), wine prefix and wineserver already set up:
#   packaging/windows/capturas.sh BUILD_WIN
set -euo pipefail
BUILD=$(cd "$1" && pwd)
BIN="$BUILD/bin"
SAIDA="$BUILD/screenshots"
mkdir -p "$SAIDA"
LOJA="$BUILD/programas/Farmácia São João"
mkdir -p "$LOJA"

# The X window whose title is exactly $1, once it is mapped; empty after the deadline.
janela() {
  local fim=$((SECONDS + 40)) id
  while [ $SECONDS -lt $fim ]; do
    id=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$1\"" | grep -v '0x0+0+0' | head -1 | awk '{print $1}')
    if [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q 'IsViewable'; then
      echo "$id"
      return 0
    fi
    sleep 0.3
  done
}

capturar() {  # capturar TITULO ARQUIVO
  local id
  id=$(janela "$1")
  [ -n "$id" ] || { echo "capturas.sh: a janela \"$1\" não apareceu" >&2; return 1; }
  sleep 2  # the first paint and the engine's first status
  import -display "$DISPLAY" -window "$id" "$SAIDA/$2"
  echo "captura: $SAIDA/$2"
}

PASTA_WIN=$(setsid winepath -w "$LOJA" </dev/null 2>/dev/null | tr -d '\r')

# Each program is started as from a console and closed with Ctrl+C (SIGINT to its own process),
# the only way in to a window program that has no window to close from here.
fechar() {  # fechar PROGRAMA.exe PID_DO_PAI
  local p
  for p in $(pgrep -f "$1" || true); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q zv_console_pai || kill -INT "$p" 2>/dev/null || true
  done
  local fim=$((SECONDS + 15))
  while kill -0 "$2" 2>/dev/null && [ $SECONDS -lt $fim ]; do sleep 0.2; done
  kill -0 "$2" 2>/dev/null && { echo "capturas.sh: $1 não fechou com Ctrl+C" >&2; return 1; }
  return 0
}

(cd "$BIN" && ZELVORA_PASTA="$PASTA_WIN" setsid wine zv_console_pai.exe zelvora.exe -mostrar </dev/null >/dev/null 2>&1) &
ZV=$!
r=0
capturar "Zelvora - Atendimento WhatsApp com IA" zelvora_janela_wine.png || r=1
fechar 'zelvora\.exe' $ZV || r=1

(cd "$BIN" && COFRIX_PASTA="$PASTA_WIN" setsid wine zv_console_pai.exe cofrix.exe -janela </dev/null >/dev/null 2>&1) &
CX=$!
capturar "Cofrix" cofrix_janela_wine.png || r=1
fechar 'cofrix\.exe' $CX || r=1
exit $r
