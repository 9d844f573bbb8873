#!/bin/bash
# Runs the cross-built Windows programs under wine: every test program that needs no database
# (ctest, with wine as the emulator), then the programs themselves (--version, --help, one
# instance per computer, -reiniciar, a folder with Banco.ini and no Firebird client).
#   packaging/windows/testar.sh [BUILD_WIN] [ctest arguments...]
# A private wine prefix inside the build folder, one wineserver kept for the whole run and
# ended after, an Xvfb of its own for whatever makes a window. Any failure fails the script.
set -euo pipefail

RAIZ=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$(cd "${1:-$RAIZ/build-win}" && pwd)
[ $# -gt 0 ] && shift
BIN="$BUILD/bin"
JOBS=${ZV_JOBS:-3}

export WINEPREFIX="$BUILD/wine"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono/Gecko prompts; a crash ends the program at once instead of waiting in the debugger.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
# wine turns the environment and the arguments into UTF-16 by the locale's charset.
export LC_ALL=C.UTF-8
unset WINESERVER WINELOADER || true

falhar() {
  echo "testar.sh: FALHOU: $*" >&2
  exit 1
}

XVFB_PID=""
encerrar() {
  local r=$?
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  exit $r
}
trap encerrar EXIT

# An X server of our own: windows never reach the user's display.
arquivo_tela=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$arquivo_tela" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$arquivo_tela" ] && break; sleep 0.1; done
[ -s "$arquivo_tela" ] || falhar "Xvfb não iniciou"
export DISPLAY=":$(cat "$arquivo_tela")"
rm -f "$arquivo_tela"

# One wineserver for the whole run: a cold start of each program costs seconds, a warm one less.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true  # one left by an interrupted run
wineserver -p
if [ ! -f "$WINEPREFIX/.zv-pronto" ]; then
  echo "== prefixo do wine em $WINEPREFIX"
  setsid wineboot -i </dev/null >/dev/null 2>&1 || falhar "wineboot"
  # The interface font: Qt takes the system's message font, which a fresh prefix maps to a
  # small serif face. A sans-serif one, as on Windows.
  for f in "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI" "Tahoma" "MS Sans Serif" "Arial" "Microsoft Sans Serif"; do
    setsid wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "$f" /t REG_SZ /d "DejaVu Sans" /f </dev/null >/dev/null 2>&1 || falhar "reg add $f"
    setsid wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
      /v "$f" /t REG_SZ /d "DejaVu Sans" /f </dev/null >/dev/null 2>&1 || falhar "reg add $f"
  done
  touch "$WINEPREFIX/.zv-pronto"
fi

# The prefix's services (winedevice, plugplay...) start with the first program and keep the
# standard output they inherit: started from ctest, they hold that test's pipe open and ctest
# waits for it until the time-out. Started here, they hold /dev/null.
setsid wine cmd /c exit </dev/null >/dev/null 2>&1 || falhar "wine não iniciou"

echo "== testes sem banco (wine)"
mkdir -p "$BUILD/resultados"
(cd "$BUILD" && ctest -j"$JOBS" --output-on-failure --timeout 300 "$@" </dev/null) || falhar "ctest"

echo "== o simulador"
# In a folder of its own: it points that folder's Zelvora.ini at itself and prints its ports.
SIM=$(mktemp -d)
(cd "$SIM" && setsid wine "$BIN/zelvora-simulador.exe" . </dev/null >"$SIM/saida.txt" 2>&1) &
SIM_PID=$!
for _ in $(seq 300); do grep -q '^gateway: ' "$SIM/saida.txt" 2>/dev/null || ! kill -0 $SIM_PID 2>/dev/null && break; sleep 0.2; done
GATEWAY=$(sed -n 's/^gateway: *\([^[:space:]]*\).*/\1/p' "$SIM/saida.txt")
[ -n "$GATEWAY" ] || falhar "o simulador não deu o endereço do gateway: $(cat "$SIM/saida.txt")"
CHAVE=$(sed -n 's/^ApiKey=\([^[:space:]]*\).*/\1/p' "$SIM/Zelvora.ini") || falhar "o simulador não escreveu Zelvora.ini"
saida=$(curl -sS --max-time 10 -H "apikey: $CHAVE" "${GATEWAY}instance/connectionState/ERP_34672189000180") ||
  falhar "o gateway do simulador não respondeu em $GATEWAY"
grep -q '"state":"open"' <<<"$saida" || falhar "o gateway do simulador respondeu: $saida"
echo "simulador: $GATEWAY respondeu $saida"
kill -INT $(pgrep -f "$BIN/zelvora-simulador") 2>/dev/null || true
for _ in $(seq 50); do kill -0 $SIM_PID 2>/dev/null || break; sleep 0.2; done
kill -0 $SIM_PID 2>/dev/null && falhar "o simulador não parou com Ctrl+C em 10 s"
wait $SIM_PID || falhar "o simulador saiu com $? depois de Ctrl+C"
rm -rf "$SIM"

echo "== os programas"
[ -f "$BIN/zelvora.exe" ] && [ -f "$BIN/cofrix.exe" ] || falhar "zelvora.exe ou cofrix.exe não construídos"
rodar() { setsid wine "$@" </dev/null; }

saida=$(rodar "$BIN/zelvora.exe" --version 2>&1 | tr -d '\r') || falhar "zelvora.exe --version"
[[ "$saida" == zelvora\ * ]] || falhar "zelvora.exe --version respondeu: $saida"
echo "zelvora.exe --version: $saida"
saida=$(rodar "$BIN/cofrix.exe" --help 2>&1 | tr -d '\r') || falhar "cofrix.exe --help"
grep -q cofrix <<<"$saida" || falhar "cofrix.exe --help respondeu: $saida"
echo "cofrix.exe --help: $(head -1 <<<"$saida")"

# A program folder with accents, a Banco.ini and no Firebird client.
LOJA="$BUILD/programas/Farmácia São João"
rm -rf "$BUILD/programas"
mkdir -p "$LOJA"
printf '[BD]\r\nIP=127.0.0.1\r\nPath=C:\\Farm\xe1cia\\DADOS.FDB\r\n' >"$LOJA/Banco.ini"
ZELVORA_PASTA=$(setsid winepath -w "$LOJA" </dev/null 2>/dev/null | tr -d '\r')
export ZELVORA_PASTA
unset ZELVORA_TRAVA || true
log_do_dia() { echo "$LOJA/Logs/Zelvora_$(date +%Y%m%d).log"; }
esperar() {  # esperar SEGUNDOS comando...
  local fim=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $fim ] || return 1; sleep 0.2; done
}
vivo() { kill -0 "$1" 2>/dev/null; }
morto() { ! kill -0 "$1" 2>/dev/null; }

# Started as from a console (cmd.exe): a window program gets Ctrl+C only through a console it
# is attached to. Under wine Ctrl+C is SIGINT to the program's own process.
no_console() { (cd "$BIN" && setsid wine "$BIN/zv_console_pai.exe" "$@" </dev/null); }
# The Linux pid of the running Windows program $1 (not its console parent); empty if none.
pid_de() {
  local p
  for p in $(pgrep -f "$1" || true); do
    tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q zv_console_pai || { echo "$p"; return; }
  done
}

no_console zelvora.exe -servico >"$BUILD/programas/servico1.txt" 2>&1 &
PRIMEIRO=$!
esperar 60 grep -q 'fbclient25.dll' "$(log_do_dia)" 2>/dev/null || falhar "-servico não escreveu o log do dia com as bibliotecas tentadas"
grep -a 'SITUAÇÃO' "$(log_do_dia)" | head -2
grep -q 'fbclient.dll: não encontrada' "$(log_do_dia)" || falhar "o log não nomeia fbclient.dll"
grep -q 'fbclient_50.dll: não encontrada' "$(log_do_dia)" || falhar "o log não nomeia fbclient_50.dll"
grep -q 'SITUAÇÃO: vermelho.*fbclient25.dll' "$(log_do_dia)" || falhar "a linha de situação não nomeia as bibliotecas"

set +e
rodar "$BIN/zelvora.exe" -servico >"$BUILD/programas/servico2.txt" 2>&1
r=$?
set -e
[ $r -eq 1 ] || falhar "um segundo -servico saiu com $r (esperado 1)"
vivo $PRIMEIRO || falhar "o primeiro -servico parou com o segundo"
echo "segundo -servico: $(tr -d '\r' <"$BUILD/programas/servico2.txt")"

# Ctrl+C stops it in order within the 5 s of Linux.
SERVICO=$(pid_de 'zelvora\.exe')
[ -n "$SERVICO" ] || falhar "o processo do -servico não foi achado"
t0=$(date +%s.%N)
kill -INT "$SERVICO"
esperar 8 morto $PRIMEIRO || falhar "-servico não parou com Ctrl+C em 8 s"
set +e
wait $PRIMEIRO
r=$?
set -e
[ $r -eq 0 ] || falhar "-servico parou com $r depois de Ctrl+C"
echo "-servico parou com Ctrl+C em $(echo "$(date +%s.%N) - $t0" | bc) s"

# The tray program, then a start with -reiniciar that replaces it.
rodar "$BIN/zelvora.exe" -mostrar >"$BUILD/programas/janela1.txt" 2>&1 &
JANELA=$!
# Holds the lock: a -servico started now is refused (exit 1). One that is not refused runs on,
# hence the time limit. Asked only once the window is up (it claims the lock before it makes a
# window): asked sooner, the -servico could win the lock and the window leave quietly.
trava_tomada() { bash -c "set +e; timeout 20 setsid wine '$BIN/zelvora.exe' -servico </dev/null >/dev/null 2>&1; [ \$? -eq 1 ]"; }
TITULO="Zelvora - Atendimento WhatsApp com IA"
janela_aberta() { xwininfo -root -tree 2>/dev/null | grep -F "\"$TITULO\"" | grep -vq '0x0+0+0'; }
esperar 60 janela_aberta ||
  falhar "a janela do Zelvora não apareceu ($(vivo $JANELA && echo 'segue rodando' || { set +e; wait $JANELA; echo "saiu com $?: $(cat "$BUILD/programas/janela1.txt")"; }))"
trava_tomada || falhar "o Zelvora com janela não tomou a trava"
set +e
rodar "$BIN/zelvora.exe" >/dev/null 2>&1
r=$?
set -e
[ $r -eq 0 ] && vivo $JANELA || falhar "um segundo início simples não saiu calado ($r)"
no_console zelvora.exe -reiniciar -mostrar >"$BUILD/programas/janela2.txt" 2>&1 &
NOVO=$!
esperar 20 morto $JANELA || falhar "-reiniciar não fechou o Zelvora que rodava"
esperar 40 janela_aberta && trava_tomada ||
  falhar "o Zelvora de -reiniciar não tomou a trava: $(cat "$BUILD/programas/janela2.txt")"
vivo $NOVO || falhar "o Zelvora de -reiniciar não ficou rodando: $(cat "$BUILD/programas/janela2.txt")"
kill -INT "$(pid_de 'zelvora\.exe')"
esperar 10 morto $NOVO || falhar "o Zelvora com janela não fechou com Ctrl+C"
echo "-reiniciar: o primeiro fechou, o novo assumiu e fechou com Ctrl+C"

# cofrix -agora in a folder with a Banco.ini and no Firebird client: a clear failure, not a hang.
set +e
(cd "$LOJA" && COFRIX_PASTA="$ZELVORA_PASTA" timeout 60 setsid wine "$BIN/cofrix.exe" -agora </dev/null >"$BUILD/programas/cofrix.txt" 2>&1)
r=$?
set -e
echo "cofrix -agora sem cliente do Firebird: saiu com $r: $(tr -d '\r' <"$BUILD/programas/cofrix.txt" | head -2)"
[ $r -ne 0 ] && [ $r -ne 124 ] || falhar "cofrix -agora sem cliente do Firebird saiu com $r"

if [ "${ZV_SEM_CAPTURAS:-}" != 1 ] && [ -x "$RAIZ/packaging/windows/capturas.sh" ]; then
  "$RAIZ/packaging/windows/capturas.sh" "$BUILD"
fi
echo "testar.sh: tudo certo"
