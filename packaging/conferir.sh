#!/usr/bin/env bash
# Checks a built zelvora .deb: its files, its dependencies, its systemd units, and that both
# programs run from the unpacked package. Used by ./dev package (and so by CI).
set -euo pipefail

deb="${1:?uso: conferir.sh arquivo.deb}"
falhas=0
falha() { echo "FALHA: $*" >&2; falhas=$((falhas + 1)); }
ok() { echo "ok: $*"; }

conteudo="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in ./usr/bin/zelvora ./usr/bin/cofrix \
         ./usr/lib/systemd/system/zelvora.service \
         ./usr/lib/systemd/system/cofrix-agora.service \
         ./usr/lib/systemd/system/cofrix-agora.timer \
         ./usr/share/applications/zelvora.desktop ./usr/share/applications/cofrix.desktop \
         ./usr/share/icons/hicolor/scalable/apps/zelvora.svg \
         ./usr/share/icons/hicolor/scalable/apps/cofrix.svg \
         ./usr/share/doc/zelvora/README.md \
         ./usr/share/doc/zelvora/exemplos/Zelvora.ini \
         ./usr/share/doc/zelvora/exemplos/Cofrix.ini; do
  if grep -qxF "$f" <<<"$conteudo"; then ok "$f"; else falha "falta $f no pacote"; fi
done

depende="$(dpkg-deb -f "$deb" Depends)"
for p in libfbclient2 libqt6widgets6 libcurl4 libpcre2-8-0 libsecret-1-0 libqrencode4; do
  if grep -q "\b$p\b" <<<"$depende"; then ok "depende de $p"; else falha "Depends sem $p: $depende"; fi
done
scripts="$(dpkg-deb -I "$deb")"
for s in postinst prerm postrm; do
  grep -q " $s" <<<"$scripts" && ok "script $s" || falha "falta o script $s"
done

raiz="$(mktemp -d)"
trap 'rm -rf "$raiz"' EXIT
dpkg-deb -x "$deb" "$raiz"

# Both programs answer from the unpacked folder, with the system's libraries only.
for prog in cofrix zelvora; do
  bin="$raiz/usr/bin/$prog"
  if ldd "$bin" | grep -q "not found"; then falha "$prog: biblioteca ausente: $(ldd "$bin" | grep 'not found')"; continue; fi
  if saida="$("$bin" --version 2>&1 </dev/null)"; then
    ok "$prog --version: $saida"
  elif [ "$prog" = zelvora ] && ! grep -q -- '--version' "$bin"; then
    # Zelvora's --version is being added on its own branch; until it lands, its absence is
    # the only failure let through.
    echo "AVISO: zelvora ainda não tem --version (saída: $saida)" >&2
  else
    falha "$prog --version falhou: $saida"
  fi
done

# The installed Zelvora as the desktop menu starts it: no arguments, no ZELVORA_PASTA, a user
# with nothing configured. Its window opens by itself and says where Banco.ini goes (the
# user's ~/.local/share/Zelvora, made 0700) and what it holds. The robot answering once the
# files are there is the ctest ZelvoraInstalado.* (it needs the simulator and a database).
if command -v xvfb-run >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1; then
  casa="$raiz/casa"
  mkdir -p "$casa"
  saida="$raiz/primeiro_uso.txt"
  titulo='"Zelvora - Atendimento WhatsApp com IA"'
  # shellcheck disable=SC2016
  env -u ZELVORA_PASTA -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$casa" ZELVORA_TRAVA="conferir_$$" \
    QT_QPA_PLATFORM=xcb timeout 60 xvfb-run -a sh -c '
      "$1" 2>"$2" & p=$!
      for i in $(seq 150); do
        xwininfo -root -children 2>/dev/null | grep -qF "$3" && { echo janela; break; }
        sleep 0.2
      done
      kill $p; wait $p' sh "$raiz/usr/bin/zelvora" "$saida" "$titulo" >"$raiz/janela.txt" 2>&1 || true
  pasta="$casa/.local/share/Zelvora/"
  if grep -q '^janela$' "$raiz/janela.txt"; then ok "zelvora pelo menu: a janela abre sozinha"; else falha "zelvora pelo menu: sem janela ($(cat "$raiz/janela.txt"))"; fi
  if grep -qF "$pasta" "$saida" && grep -qF '[BD]' "$saida" && grep -qF 'Path=' "$saida"; then
    ok "zelvora pelo menu: diz onde vai o Banco.ini ($pasta) e o que ele tem"
  else
    falha "zelvora pelo menu: não disse onde vai o Banco.ini: $(cat "$saida")"
  fi
  modo="$(stat -c %a "$pasta" 2>/dev/null || echo nenhuma)"
  [ "$modo" = 700 ] && ok "pasta do usuário $pasta (0700)" || falha "pasta do usuário $pasta: modo $modo"
else
  echo "AVISO: sem xvfb-run/xwininfo, a primeira partida pelo menu não foi conferida" >&2
fi

# The units: systemd's own check where it can run (it needs the programs and the users it
# names), and the keys we rely on everywhere.
unidades="$raiz/usr/lib/systemd/system"
grep -q '^ExecStart=/usr/bin/zelvora -servico$' "$unidades/zelvora.service" || falha "zelvora.service: ExecStart"
grep -q '^Environment=ZELVORA_PASTA=/var/lib/zelvora$' "$unidades/zelvora.service" || falha "zelvora.service: ZELVORA_PASTA"
grep -q '^Restart=on-failure$' "$unidades/zelvora.service" || falha "zelvora.service: Restart"
grep -q '^User=zelvora$' "$unidades/zelvora.service" || falha "zelvora.service: User"
grep -q '^ExecStart=/usr/bin/cofrix -agora$' "$unidades/cofrix-agora.service" || falha "cofrix-agora.service: ExecStart"
grep -q '^User=cofrix$' "$unidades/cofrix-agora.service" || falha "cofrix-agora.service: User"
grep -q '^OnCalendar=' "$unidades/cofrix-agora.timer" || falha "cofrix-agora.timer: OnCalendar"
grep -q '^Type=notify$' "$unidades/zelvora.service" || falha "zelvora.service: Type=notify"
grep -q '^WatchdogSec=' "$unidades/zelvora.service" || falha "zelvora.service: WatchdogSec"
if command -v systemd-analyze >/dev/null 2>&1; then
  # Verified inside the unpacked root, so ExecStart finds the unpacked programs; the system's
  # own units (targets, slices) are copied in beside ours, which they never replace.
  cp -rn /lib/systemd/system/. "$unidades"/ 2>/dev/null || true
  if verif="$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no --root="$raiz" \
                 zelvora.service cofrix-agora.service cofrix-agora.timer 2>&1)" && [ -z "$verif" ]; then
    ok "systemd-analyze verify"
  else
    falha "systemd-analyze verify: $verif"
  fi
  [ -n "${verif:-}" ] && echo "$verif"
  # Every service runs sandboxed: systemd's own exposure score (0 best, 10 worst) stays
  # under 2.5. --offline scores the unit file as written, without a running systemd.
  for u in "$unidades"/zelvora.service "$unidades"/cofrix-agora.service; do
    nota="$(systemd-analyze security --offline=true --root="$raiz" "$(basename "$u")" 2>&1 |
            sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')"
    if [ -z "$nota" ]; then
      falha "$(basename "$u"): systemd-analyze security não deu uma nota"
    elif awk -v n="$nota" 'BEGIN { exit !(n < 2.5) }'; then
      ok "$(basename "$u"): exposição $nota (< 2.5)"
    else
      falha "$(basename "$u"): exposição $nota (precisa ficar abaixo de 2.5)"
    fi
  done
else
  echo "AVISO: sem systemd-analyze, as unidades só foram conferidas por chave" >&2
fi
if command -v desktop-file-validate >/dev/null 2>&1; then
  for d in zelvora cofrix; do
    desktop-file-validate "$raiz/usr/share/applications/$d.desktop" && ok "$d.desktop" || falha "$d.desktop inválido"
  done
fi

if [ "$falhas" -gt 0 ]; then
  echo "$falhas falha(s) no pacote $deb" >&2
  exit 1
fi
echo "pacote conferido: $deb"
