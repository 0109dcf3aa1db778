#!/bin/bash
# The OCR evaluation in fonts of neither set: ocr_eval over ten fonts, each at
# two lists of sizes, and the mean CER of the runs.
#
#   bench/ocr_untuned_fonts.sh [KIND [OCR_EVAL ARGS...]]
#   bench/ocr_untuned_fonts.sh half --widths "ﾛｸﾞｱｳﾄ,ＬＶ９９,ｵﾌﾟｼｮﾝ設定,ﾀｲﾄﾙへ戻る"
#
# KIND picks the kinds of images as --only does (default: the width forms).
# The fonts come from Debian packages the program does not need:
#   apt-get install fonts-horai-umefont fonts-sawarabi-mincho fonts-hanazono fonts-vlgothic
# OCR_EVAL names the program (default: build/bench/bench/ocr_eval); the
# runs' output stays in the folder printed last.
set -euo pipefail

kind=${1:-half}
shift || true
ocr_eval=${OCR_EVAL:-build/bench/bench/ocr_eval}
fonts=("Ume Mincho" "HanaMinA" "IPAPMincho" "Sawarabi Mincho" "VL Gothic" "VL PGothic" "Ume Gothic" "Ume P Gothic"
    "Ume Hy Gothic" "Ume UI Gothic O5")
size_lists=("10,12,14,16,18,20" "10,22,24,28,30")

for font in "${fonts[@]}"; do
    if ! fc-list ":family=$font" family | grep -q .; then
        echo "ocr_untuned_fonts: font \"$font\" is not installed (see the top of $0)" >&2
        exit 2
    fi
done

out=$(mktemp -d "${TMPDIR:-/tmp}/ocr_untuned.XXXXXX")
jobs=$(($(nproc) / 2 > 0 ? $(nproc) / 2 : 1)) # each run reads on two threads
i=0
for font in "${fonts[@]}"; do
    for sizes in "${size_lists[@]}"; do
        i=$((i + 1))
        echo "$font|$sizes" >"$out/$i.name"
        "$ocr_eval" --no-peer --verbose --only "$kind" --fonts "$font" --sizes "$sizes" "$@" >"$out/$i.txt" 2>&1 &
        if ((i % jobs == 0)); then wait; fi
    done
done
wait

for ((j = 1; j <= i; ++j)); do
    printf '%-40s %s\n' "$(cat "$out/$j.name")" "$(awk '/^all /{print $3, "(" $4 " widths aside)"}' "$out/$j.txt")"
done
for ((j = 1; j <= i; ++j)); do awk '/^all /{print $3, $4}' "$out/$j.txt"; done | tr -d % |
    awk '{cer += $1; aside += $2; n++} END {if (n) printf "mean CER %.2f%% (widths aside %.2f%%) over %d runs\n", cer / n, aside / n, n}'
echo "output in $out"
