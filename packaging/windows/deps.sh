#!/usr/bin/env bash
# Builds the Windows dependencies that are missing from the cache, from Debian's own source
# packages, each into its own prefix $CACHE/<name>-<key> and then points $CACHE/atual/<name>
# at it. The key hashes the Debian source chosen, the dependency's build script, the
# toolchain file and the keys of what it links against, so a changed script rebuilds only
# that dependency (and those built on it). Usage: deps.sh [name...]  (default: all)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/comum.sh"
JOBS="${ZV_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# name  Debian source package  dependencies (names)
TODAS=(pcre2 qrencode googletest openssl curl httplib qtbase)
fonte_de() {
  case "$1" in
    qtbase) echo qt6-base ;; openssl) echo openssl ;; curl) echo curl ;;
    pcre2) echo pcre2 ;; qrencode) echo qrencode ;; googletest) echo googletest ;;
    httplib) echo cpp-httplib ;;
    *) falha "dependência desconhecida: $1" ;;
  esac
}
depende_de() { case "$1" in curl|httplib) echo openssl ;; *) ;; esac; }
# Qt must be the version of the host tools that will run moc, rcc and uic for it.
versao_fixa() {
  case "$1" in
    qtbase) dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null \
              || falha "qt6-base-dev-tools não está instalado" ;;
  esac
}

declare -A CHAVES

chave_de() {
  local nome="$1" desc d extra=()
  [ -n "${CHAVES[$nome]:-}" ] && { echo "${CHAVES[$nome]}"; return; }
  desc="$(descrever_fonte "$(fonte_de "$nome")" "$(versao_fixa "$nome")")"
  for d in $(depende_de "$nome"); do extra+=("$d=$(chave_de "$d")"); done
  CHAVES[$nome]="$(chave "$desc" "$AQUI/deps/$nome".* "$TOOLCHAIN" "${extra[@]}")"
  echo "${CHAVES[$nome]}"
}

publicar() { mkdir -p "$CACHE/atual"; ln -sfn "../$1-$2" "$CACHE/atual/$1"; }

construir() {
  local nome="$1" k prefixo desc
  k="$(chave_de "$nome")"
  prefixo="$CACHE/$nome-$k"
  if [ -f "$prefixo/.completo" ]; then publicar "$nome" "$k"; return; fi
  mkdir -p "$CACHE/logs"
  # One build of a prefix at a time, should two runs meet on the same machine.
  exec 9>"$CACHE/logs/$nome-$k.trava"
  flock 9
  if [ -f "$prefixo/.completo" ]; then publicar "$nome" "$k"; exec 9>&-; return; fi
  desc="$(descrever_fonte "$(fonte_de "$nome")" "$(versao_fixa "$nome")")"
  local obra="$CACHE/obra/$nome-$k" log="$CACHE/logs/$nome-$k.log" d prefixos=()
  for d in $(depende_de "$nome"); do prefixos+=("$CACHE/$d-$(chave_de "$d")"); done
  logw "$nome: compilando $(campo versao "$desc") em $prefixo (log: $log)"
  local t0=$SECONDS
  rm -rf "$prefixo" "$obra"
  extrair_fonte "$desc" "$obra/src"
  # The toolchain file goes with the prefix: Qt's installed files remember its path, and
  # the clone it came from may be gone by the time the cache is used.
  mkdir -p "$prefixo/share/zelvora"
  cp "$TOOLCHAIN" "$prefixo/share/zelvora/mingw64.cmake"
  local ok=0
  ( export SRC="$obra/src" OBRA="$obra" PREFIX="$prefixo" JOBS \
      TOOLCHAIN_DEP="$prefixo/share/zelvora/mingw64.cmake" ALVO \
      ZV_WIN_PREFIXOS="$(IFS=:; echo "${prefixos[*]:-nenhum}")"
    set -euxo pipefail
    source "$AQUI/deps/$nome.sh" ) >"$log" 2>&1 || ok=$?
  if [ "$ok" != 0 ]; then
    tail -n 30 "$log" >&2
    falha "$nome: a compilação falhou (log completo: $log)"
  fi
  { echo "$desc"
    if [ -s "$obra/src/.patches-nao-aplicadas" ]; then
      echo "patches_nao_aplicados=$(tr '\n' ' ' < "$obra/src/.patches-nao-aplicadas")"
    fi
    if [ -s "$obra/src/.patches-ja-no-upstream" ]; then
      echo "patches_ja_no_upstream=$(tr '\n' ' ' < "$obra/src/.patches-ja-no-upstream")"
    fi
    echo "segundos=$((SECONDS - t0))"
  } > "$prefixo/share/zelvora/FONTE"
  touch "$prefixo/.completo"
  publicar "$nome" "$k"
  rm -rf "$obra"
  exec 9>&-
  logw "$nome: pronto em $((SECONDS - t0)) s"
}

# Headers of header-only Debian packages the programs use, reachable for the cross build
# without putting the host's /usr/include on its include path.
cabecalhos() {
  local dir="$CACHE/atual/cabecalhos/include" h
  mkdir -p "$dir/firebird"
  # Links that an older list made (a header that now comes from a prefix of its own) go.
  find "$dir" -maxdepth 1 -type l -delete
  for h in /usr/include/nlohmann /usr/include/ibase.h /usr/include/firebird/*; do
    [ -e "$h" ] || falha "falta $h (pacotes nlohmann-json3-dev, firebird-dev)"
    case "$h" in
      /usr/include/firebird/*) ln -sfn "$h" "$dir/firebird/$(basename "$h")" ;;
      *) ln -sfn "$h" "$dir/$(basename "$h")" ;;
    esac
  done
  # find_package(nlohmann_json): its config finds the headers relative to itself, so the
  # link makes it report this folder's include/.
  mkdir -p "$CACHE/atual/cabecalhos/share/cmake"
  ln -sfn /usr/share/cmake/nlohmann_json "$CACHE/atual/cabecalhos/share/cmake/nlohmann_json"
}

mkdir -p "$CACHE"
apt_listas
cabecalhos
alvos=("$@"); [ ${#alvos[@]} -gt 0 ] || alvos=("${TODAS[@]}")
# Qt is the long one and needs none of the others: it builds alongside them, so their
# configure steps (mostly one core busy) overlap its compilation.
qt_pid=""
parar_qt() { [ -n "$qt_pid" ] && kill -- -"$qt_pid" 2>/dev/null || true; }
for n in "${alvos[@]}"; do
  if [ "$n" = qtbase ] && [ ${#alvos[@]} -gt 1 ]; then
    # Its own process group, so that a failure here (or Ctrl-C) stops all of it.
    setsid "$AQUI/deps.sh" qtbase &
    qt_pid=$!
    trap parar_qt EXIT
    trap 'exit 130' INT TERM
  fi
done
for n in "${alvos[@]}"; do
  [ "$n" = qtbase ] && [ -n "$qt_pid" ] && continue
  for d in $(depende_de "$n"); do construir "$d"; done
  construir "$n"
done
if [ -n "$qt_pid" ]; then
  ok=0; wait "$qt_pid" || ok=$?
  qt_pid=""
  [ "$ok" = 0 ] || falha "qtbase não foi compilado"
fi
for n in "${alvos[@]}"; do
  [ -f "$CACHE/atual/$n/.completo" ] || falha "$n não está no cache"
done
