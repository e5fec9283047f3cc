#!/usr/bin/env bash
# Times the signing and writing of a four-page Flash application: the
# linker (in process, and quorvex-link as a process from the objects)
# against rabbitsign on the same unsigned image, and prints a markdown
# table.
#
#   bench/sign.sh [-r RUNS]
#
# Default 21 runs; medians are reported. The two files must be the same
# outside the TIFL date, or the script fails. BENCH_BUILD names the build
# folder (default build-bench in the repository).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=21
usage="usage: bench/sign.sh [-r RUNS]"
while getopts ":hr:" opt; do
    case $opt in
    h) echo "$usage"; exit 0 ;;
    r) runs=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
if ! command -v rabbitsign >/dev/null; then
    echo "Missing peer (install as root): apt-get install rabbitsign" >&2
    exit 1
fi
key=$root/../shared/keys/0104.key
if [[ ! -f $key ]]; then
    echo "No key file at $key (the shared folder beside the sources)" >&2
    exit 1
fi

build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvex quorvex-link bench_gensign bench_measure >/dev/null
measure=$build/bench/bench_measure
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

read -r pages bytes inprocess <<<"$("$build/bench/bench_gensign" "$work" "$runs")"
(cd "$work" && "$build/quorvex" -oapp.o app.asm >/dev/null)

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A wall=()
for ((i = 1; i <= runs; i++)); do
    for t in quorvex-link rabbitsign; do
        if [[ $t == quorvex-link ]]; then
            cmd=("$build/quorvex-link" -o BENCH.8xk app.o)
        else
            cmd=(rabbitsign -k "$key" -b -t 8xk -g -o ref.8xk app.bin)
        fi
        line=$(cd "$work" && "$measure" 60 log.txt "${cmd[@]}")
        read -r s_wall _ _ s_status <<<"$line"
        if [[ $s_status != 0 ]]; then
            echo "$t failed with status $s_status: $(cat "$work/log.txt")" >&2
            exit 1
        fi
        wall[$t]+="$s_wall "
    done
done
if ! cmp -s <(head -c 12 "$work/BENCH.8xk"; tail -c +17 "$work/BENCH.8xk") \
    <(head -c 12 "$work/ref.8xk"; tail -c +17 "$work/ref.8xk"); then
    echo "the files differ outside the date: $(cmp "$work/BENCH.8xk" "$work/ref.8xk" | head -1)" >&2
    exit 1
fi
q=$(tr ' ' '\n' <<<"${wall[quorvex-link]}" | grep . | median)
r=$(tr ' ' '\n' <<<"${wall[rabbitsign]}" | grep . | median)
echo "files identical outside the date: $bytes bytes, $pages pages"
echo
echo "| signing and writing a $pages-page app | wall ms (median of $runs) |"
echo "|---|---|"
echo "| link8xkBuild in process (layout, MD5, signature, TI hex) | $inprocess |"
awk -v q="$q" -v r="$r" 'BEGIN {
    printf "| quorvex-link -o BENCH.8xk app.o (a process: read, link, sign, write) | %.2f |\n", q * 1000
    printf "| rabbitsign -g on the same image (a process) | %.2f |\n", r * 1000
}'
