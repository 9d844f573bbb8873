#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer in
# their own folder, then runs each for a bounded time over its committed corpus, several at
# once. Exits non-zero when any target crashes, naming the input that crashed it.
#   fuzz/rodar.sh [seconds per target, default 30]
set -euo pipefail

RAIZ="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PASTA="${ZV_FUZZ_BUILD:-$RAIZ/build-fuzz}"
SEGUNDOS="${1:-${ZV_FUZZ_SEGUNDOS:-30}}"
JOBS="${ZV_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"

lancador=()
command -v ccache >/dev/null && lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$RAIZ" -B "$PASTA" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZV_FUZZ=ON -DSANITIZE=address,undefined -DBUILD_TESTING=OFF -DZV_COFRIX=OFF "${lancador[@]}" >/dev/null
cmake --build "$PASTA" -j "$JOBS" --target fuzz_todos >"$PASTA/compilacao.log" 2>&1 || {
  tail -n 40 "$PASTA/compilacao.log"
  echo "[fuzz] a compilação dos alvos falhou"
  exit 1
}

rm -rf "$PASTA/artefatos" "$PASTA/saidas"
mkdir -p "$PASTA/artefatos" "$PASTA/saidas"
alvos=()
for corpus in "$RAIZ"/fuzz/corpus/*/; do
  alvos+=("$(basename "$corpus")")
done

# One target: new inputs go to the build folder, the committed corpus is only read.
rodar_alvo() {
  local alvo="$1"
  mkdir -p "$PASTA/corpus/$alvo"
  ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$PASTA/bin/fuzz_$alvo" -max_total_time="$SEGUNDOS" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$PASTA/artefatos/$alvo-" \
    "$PASTA/corpus/$alvo" "$RAIZ/fuzz/corpus/$alvo" >"$PASTA/saidas/$alvo.log" 2>&1
}
export -f rodar_alvo
export PASTA RAIZ SEGUNDOS

echo "[fuzz] ${#alvos[@]} alvos, ${SEGUNDOS}s cada, até $JOBS de uma vez"
falhas=0
printf '%s\n' "${alvos[@]}" | xargs -P "$JOBS" -I{} bash -c 'rodar_alvo {} || echo {} >>"$PASTA/saidas/FALHAS"' || true
for alvo in "${alvos[@]}"; do
  execs="$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$PASTA/saidas/$alvo.log" | grep -o '[0-9]*$' || true)"
  if grep -qx "$alvo" "$PASTA/saidas/FALHAS" 2>/dev/null; then
    falhas=$((falhas + 1))
    echo "[fuzz] FALHOU: $alvo (saída em $PASTA/saidas/$alvo.log)"
    grep -a -m1 -E 'ERROR: |runtime error|propriedade violada' "$PASTA/saidas/$alvo.log" || true
    grep -a -A12 -m1 -E '^ *#0 ' "$PASTA/saidas/$alvo.log" | sed 's/^/    /' || true
    for arq in "$PASTA"/artefatos/"$alvo"-*; do
      [ -e "$arq" ] && echo "[fuzz] entrada que derrubou $alvo: $arq"
    done
  else
    echo "[fuzz] ok: $alvo (${execs:-?} execuções)"
  fi
done
if [ "$falhas" -gt 0 ]; then
  echo "[fuzz] $falhas alvo(s) falharam"
  exit 1
fi
