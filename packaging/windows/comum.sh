# Shared by deps.sh and the per-dependency scripts in deps/: where the cache lives, the
# private apt configuration that fetches Debian's sources, and the cache keys.
# Sourced, not run.

AQUI="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CACHE="${ZV_WIN_CACHE:-/var/cache/zelvora-win}"
TOOLCHAIN="$AQUI/mingw64.cmake"
ALVO=x86_64-w64-mingw32

logw() { printf '\033[1m[windows]\033[0m %s\n' "$*" >&2; }
falha() { logw "ERRO: $*"; exit 1; }

# The private apt configuration: deb-src lines for the same mirror and suites the machine
# installs from, read from apt's own policy so that a machine on another mirror fetches from
# it; its own lists and archive cache so that the machine's apt state is never touched.
APT_DIR="$CACHE/apt"
apt_preparar() {
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/arquivos/partial" "$APT_DIR/vazio" "$APT_DIR/cache"
  cat > "$APT_DIR/apt.conf" <<CONF
Dir::Etc::SourceList "$APT_DIR/sources.list";
Dir::Etc::SourceParts "$APT_DIR/vazio";
Dir::Etc::Preferences "$APT_DIR/vazio/nada";
Dir::Etc::PreferencesParts "$APT_DIR/vazio";
Dir::State::Lists "$APT_DIR/lists";
Dir::Cache "$APT_DIR/cache";
Dir::Cache::Archives "$APT_DIR/arquivos";
APT::Sandbox::User "root";
Acquire::Languages "none";
CONF
  [ -s "$APT_DIR/sources.list" ] && return
  local linhas
  linhas="$(apt-cache policy | awk '
    $2 ~ /^(https?|file):/ && $3 ~ /^bookworm(-updates|-security)?\/main$/ {
      split($3, s, "/"); if (!seen[$2 " " s[1]]++) print $2, s[1] }')"
  [ -n "$linhas" ] || falha "nenhuma origem bookworm encontrada em apt-cache policy"
  printf '%s\n' "$linhas" | while read -r uri suite; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main"
  done > "$APT_DIR/sources.list.tmp"
  mv "$APT_DIR/sources.list.tmp" "$APT_DIR/sources.list"
}

papt() { APT_CONFIG="$APT_DIR/apt.conf" "$@"; }

# Lists are fetched once; later runs work offline from them. ZV_WIN_ATUALIZAR=1 refreshes
# them (new security updates then give new keys and rebuild what changed).
apt_listas() {
  apt_preparar
  if [ "${ZV_WIN_ATUALIZAR:-0}" = 1 ] || ! ls "$APT_DIR/lists/"*Sources* >/dev/null 2>&1; then
    logw "apt-get update (fontes Debian, configuração privada)"
    papt apt-get update -qq || falha "apt-get update da configuração privada falhou"
    rm -rf "$APT_DIR/versoes"
  fi
  # apt's own cache of the lists, made here once: the dependencies are described in parallel
  # (Qt's build runs beside the others), and two first queries building it at the same time
  # have been seen to answer nothing.
  papt apt-cache gencaches >/dev/null 2>&1 || falha "apt-cache gencaches da configuração privada falhou"
}

# Every source version apt knows for a source package, newest first; remembered until the
# lists change, so that a run with everything built asks apt nothing.
versoes_fonte() {
  local f="$APT_DIR/versoes/$1"
  if [ ! -f "$f" ]; then
    mkdir -p "$APT_DIR/versoes"
    local tmp="$f.$$"
    papt apt-cache showsrc "$1" 2>/dev/null | awk -v p="$1" '
      /^Package: / { pk = $2 } /^Version: / && pk == p { print $2 }' | sort -u -r -V > "$tmp"
    # An empty answer is not remembered: the next run asks again.
    if [ ! -s "$tmp" ]; then rm -f "$tmp"; return 0; fi
    mv "$tmp" "$f"
  fi
  cat "$f"
}

# Hash of the files given, plus literal strings (the version), independent of the path the
# clone lives in. Comment lines and blank lines do not count: rewording a comment in a script
# or in the toolchain file must not cost a Qt build.
chave() {
  { for a in "$@"; do
      if [ -f "$a" ]; then grep -v -E '^[[:space:]]*(#.*)?$' "$a" || true
      else printf '%s\n' "$a"; fi
    done; } | sha256sum | cut -c1-16
}

# ---- Debian sources ------------------------------------------------------------------------
FONTES="$CACHE/fontes"
DL="$FONTES/dl"

upstream_de() { local v="${1#*:}"; echo "${v%-*}"; }

# Fetches one version's source files; true when the .dsc and everything it lists came through.
baixar() {
  local nome="$1" v="$2"
  mkdir -p "$DL"
  local dsc="$DL/${nome}_${v#*:}.dsc"
  if [ -f "$dsc.completo" ]; then return 0; fi
  if (cd "$DL" && papt apt-get source --download-only -qq "$nome=$v" >/dev/null 2>"$DL/${nome}_${v#*:}.erro"); then
    touch "$dsc.completo"; return 0
  fi
  return 1
}

# Which Debian source a dependency is built from, decided once and remembered so that later
# runs need no network. The newest version apt knows is taken (or the one given). Where the
# mirror cannot serve that version's Debian files (security updates have been seen to 404),
# its upstream tarball is used if it came, with the patch series of the newest older version
# that is complete; what is then missing is written in the description's "faltam" line.
descrever_fonte() {
  local nome="$1" fixa="${2:-}" v
  if [ -n "$fixa" ]; then v="$fixa"; else v="$(versoes_fonte "$nome" | head -n1)"; fi
  [ -n "$v" ] || falha "$nome: o arquivo Debian não tem fonte"
  local desc="$FONTES/${nome}_${v#*:}.descricao"
  if [ -f "$desc" ]; then cat "$desc"; return; fi
  mkdir -p "$FONTES"
  local base="" patches="" faltam=""
  if baixar "$nome" "$v"; then
    base="$v"; patches="$v"
  else
    [ -n "$fixa" ] && falha "$nome $v: o espelho não serve os arquivos dessa versão ($(tail -n2 "$DL/${nome}_${v#*:}.erro" | tr '\n' ' '))"
    ls "$DL/${nome}_$(upstream_de "$v").orig.tar."* >/dev/null 2>&1 && base="$v"
    local w
    for w in $(versoes_fonte "$nome"); do
      dpkg --compare-versions "$w" lt "$v" || continue
      if baixar "$nome" "$w"; then patches="$w"; [ -n "$base" ] || base="$w"; break; fi
    done
    [ -n "$base" ] || falha "$nome: nenhuma versão de $nome pôde ser obtida do espelho"
    if [ -n "$patches" ]; then
      faltam="as mudanças Debian de $v (arquivos 404 no espelho); aplicada a série de $patches"
    else
      faltam="toda a série Debian de $v (arquivos 404 no espelho); só o tarball upstream"
    fi
  fi
  printf 'nome=%s\nversao=%s\nbase=%s\npatches=%s\nfaltam=%s\n' \
    "$nome" "$v" "$base" "${patches:-nenhuma}" "$faltam" > "$desc.tmp"
  mv "$desc.tmp" "$desc"
  cat "$desc"
}

campo() { sed -n "s/^$1=//p" <<<"$2"; }

# Unpacks the source a description names into DEST, Debian's patches applied.
extrair_fonte() {
  local desc="$1" dest="$2"
  local nome base patches
  nome="$(campo nome "$desc")"; base="$(campo base "$desc")"; patches="$(campo patches "$desc")"
  rm -rf "$dest"; mkdir -p "$(dirname "$dest")"
  if [ "$patches" != nenhuma ] && [ "$(upstream_de "$patches")" = "$(upstream_de "$base")" ]; then
    dpkg-source --no-check -x "$DL/${nome}_${patches#*:}.dsc" "$dest" >/dev/null \
      || falha "$nome: dpkg-source -x falhou"
    return
  fi
  local tar
  tar="$(ls "$DL/${nome}_$(upstream_de "$base").orig.tar."* | grep -v '\.asc$' | head -n1)"
  mkdir -p "$dest"
  tar -xf "$tar" -C "$dest" --strip-components=1
  if [ "$patches" != nenhuma ]; then
    # Another upstream version: the older series applied patch by patch. A patch that the
    # newer upstream already contains (it applies in reverse) is listed as such; one that
    # neither applies nor is contained is listed as not applied.
    local tmp="$dest.debian"
    rm -rf "$tmp"
    dpkg-source --no-check -x "$DL/${nome}_${patches#*:}.dsc" "$tmp" >/dev/null
    : > "$dest/.patches-nao-aplicadas"
    : > "$dest/.patches-ja-no-upstream"
    if [ -f "$tmp/debian/patches/series" ]; then
      local p
      while read -r p _; do
        case "$p" in ''|'#'*) continue ;; esac
        if patch -d "$dest" -p1 -N -s --dry-run < "$tmp/debian/patches/$p" >/dev/null 2>&1; then
          patch -d "$dest" -p1 -N -s < "$tmp/debian/patches/$p" >/dev/null
        elif patch -d "$dest" -p1 -R -s -f --dry-run < "$tmp/debian/patches/$p" >/dev/null 2>&1; then
          echo "$p" >> "$dest/.patches-ja-no-upstream"
        else
          echo "$p" >> "$dest/.patches-nao-aplicadas"
        fi
      done < "$tmp/debian/patches/series"
    fi
    rm -rf "$tmp"
  fi
}
