#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer in
# their own folder, then runs them, several at once. Two ways:
#
#   fuzz/rodar.sh repetir              (./dev test) the same verdict on the same code: every input
#                                      of the committed corpus once, then each target from that
#                                      corpus with a fixed seed for a fixed number of runs
#   fuzz/rodar.sh explorar [segundos]  (./dev fuzz) looks for new faults: a random seed, for that
#                                      many seconds per target (default 300); what it finds stays
#                                      in build-fuzz for the next exploration, and an input that
#                                      crashes is kept to be added to fuzz/corpus with its fix
#
# Exits non-zero when any target crashes, naming the input that crashed it.
set -euo pipefail

RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PASTA="${ZV_FUZZ_BUILD:-$RAIZ/build-fuzz}"
JOBS="${ZV_FUZZ_JOBS:-${ZV_JOBS:-$(nproc 2>/dev/null || echo 2)}}"
MODO="${1:-repetir}"
SEGUNDOS=""
# Fixed for `repetir`: the seed and the runs of each target after its corpus.
SEMENTE=1
EXECUCOES=20000
# One input may take this long (s); the texts of the corpus take milliseconds.
LIMITE=10

case "$MODO" in
  repetir) ;;
  explorar) SEGUNDOS="${2:-300}" ;;
  *) echo "uso: fuzz/rodar.sh repetir | fuzz/rodar.sh explorar [segundos]"; exit 2 ;;
esac

lancador=()
command -v ccache >/dev/null && lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
mkdir -p "$PASTA"
cmake -S "$RAIZ" -B "$PASTA" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZV_FUZZ=ON -DSANITIZE=address,undefined -DBUILD_TESTING=OFF -DZV_COFRIX=OFF "${lancador[@]}" >/dev/null
cmake --build "$PASTA" -j "$JOBS" --target fuzz_todos >"$PASTA/compilacao.log" 2>&1 || {
  tail -n 40 "$PASTA/compilacao.log"
  echo "[fuzz] a compilação dos alvos falhou"
  exit 1
}

rm -rf "$PASTA/artefatos" "$PASTA/saidas" "$PASTA/repeticao"
mkdir -p "$PASTA/artefatos" "$PASTA/saidas"
alvos=()
for corpus in "$RAIZ"/fuzz/corpus/*/; do
  alvos+=("$(basename "$corpus")")
done

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The committed corpus is only read. In `repetir` the inputs a run adds go to a folder made
# empty first, so every run starts from the same corpus; in `explorar` they stay in build-fuzz.
rodar_alvo() {
  local alvo="$1" bin="$PASTA/bin/fuzz_$1" saida="$PASTA/saidas/$1.log"
  local comuns=(-timeout="$LIMITE" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
    -artifact_prefix="$PASTA/artefatos/$alvo-")
  if [ "$MODO" = repetir ]; then
    local arquivos=("$RAIZ/fuzz/corpus/$alvo"/*)
    if ! "$bin" "${comuns[@]}" "${arquivos[@]}" >"$PASTA/saidas/$alvo.corpus.log" 2>&1; then
      cp "$PASTA/saidas/$alvo.corpus.log" "$saida"
      # the input that failed is the last one the replay started
      grep -a '^Running: ' "$saida" | tail -n1 | sed 's/^Running: //' >"$PASTA/artefatos/$alvo-corpus"
      return 1
    fi
    mkdir -p "$PASTA/repeticao/$alvo"
    "$bin" "${comuns[@]}" -seed="$SEMENTE" -runs="$EXECUCOES" "$PASTA/repeticao/$alvo" "$RAIZ/fuzz/corpus/$alvo" \
      >"$saida" 2>&1
  else
    mkdir -p "$PASTA/corpus/$alvo"
    "$bin" "${comuns[@]}" -max_total_time="$SEGUNDOS" "$PASTA/corpus/$alvo" "$RAIZ/fuzz/corpus/$alvo" >"$saida" 2>&1
  fi
}
export -f rodar_alvo
export PASTA RAIZ MODO SEMENTE EXECUCOES SEGUNDOS LIMITE

if [ "$MODO" = repetir ]; then
  echo "[fuzz] ${#alvos[@]} alvos: o corpus de cada um, depois $EXECUCOES execuções com a semente $SEMENTE"
else
  echo "[fuzz] ${#alvos[@]} alvos explorando, ${SEGUNDOS}s cada, até $JOBS de uma vez"
fi
falhas=0
printf '%s\n' "${alvos[@]}" |
  xargs -P "$JOBS" -I{} bash -c 'rodar_alvo {} || echo {} >>"$PASTA/saidas/FALHAS"' || true
for alvo in "${alvos[@]}"; do
  execs="$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$PASTA/saidas/$alvo.log" | tail -n1 | grep -o '[0-9]*$' || true)"
  if grep -qx "$alvo" "$PASTA/saidas/FALHAS" 2>/dev/null; then
    falhas=$((falhas + 1))
    echo "[fuzz] FALHOU: $alvo (saída em $PASTA/saidas/$alvo.log)"
    grep -a -m1 -E 'ERROR: |runtime error|propriedade violada|terminate called|ALARM' "$PASTA/saidas/$alvo.log" || true
    grep -a -A12 -m1 -E '^ *#0 ' "$PASTA/saidas/$alvo.log" | sed 's/^/    /' || true
    if [ -s "$PASTA/artefatos/$alvo-corpus" ]; then
      echo "[fuzz] entrada do corpus que derrubou $alvo: $(cat "$PASTA/artefatos/$alvo-corpus")"
    else
      for arq in "$PASTA"/artefatos/"$alvo"-*; do
        [ -e "$arq" ] && echo "[fuzz] entrada que derrubou $alvo: $arq"
      done
    fi
  else
    echo "[fuzz] ok: $alvo (${execs:-?} execuções)"
  fi
done
if [ "$falhas" -gt 0 ]; then
  [ "$MODO" = explorar ] &&
    echo "[fuzz] guarde cada entrada acima em fuzz/corpus/<alvo>/ junto com a correção: ./dev test a repete sempre"
  echo "[fuzz] $falhas alvo(s) falharam"
  exit 1
fi
