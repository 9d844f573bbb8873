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

ZELVORA_PASTA="$PASTA_WIN" setsid wine "$BIN/zelvora.exe" -mostrar </dev/null >/dev/null 2>&1 &
ZV=$!
capturar "Zelvora - Atendimento WhatsApp com IA" zelvora_janela_wine.png || true
kill -INT $ZV 2>/dev/null || true

COFRIX_PASTA="$PASTA_WIN" setsid wine "$BIN/cofrix.exe" -janela </dev/null >/dev/null 2>&1 &
CX=$!
capturar "Cofrix" cofrix_janela_wine.png || true
kill -INT $CX 2>/dev/null || true
wait $ZV $CX 2>/dev/null || true
