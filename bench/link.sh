#!/usr/bin/env bash
# Times quorvex-link against GNU ld for the Z80 (binutils-z80) on the same
# generated program, split into different numbers of objects, and prints a
# markdown table.
#
#   bench/link.sh [-r RUNS] [-n "OBJECT COUNTS"] [-c CODE_BYTES]
#
# Defaults: 7 runs, object counts "100 500 2000", the code that fills the
# area from $9D95 to $FFFF. Each side's objects are made by its own
# assembler (quorvex, GNU as); only the links are timed. The two linkers
# run in turn, both writing a flat binary at $9D95, and the median of the
# runs is reported. Their outputs must be byte for byte the same, or the
# script fails. BENCH_BUILD names the build folder (default build-bench
# in the repository) and BENCH_WORK the folder for the objects (default: a
# new temporary folder, removed at the end).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=7
counts="100 500 2000"
code=""
limit=60
usage="usage: bench/link.sh [-r RUNS] [-n \"OBJECT COUNTS\"] [-c CODE_BYTES]"
while getopts ":hr:n:c:" opt; do
    case $opt in
    h) echo "$usage"; exit 0 ;;
    r) runs=$OPTARG ;;
    n) counts=$OPTARG ;;
    c) code=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done

gas=z80-unknown-coff-as
ld=z80-unknown-coff-ld
if ! command -v "$ld" >/dev/null || ! command -v "$gas" >/dev/null; then
    if [[ $(id -u) -eq 0 ]]; then
        echo "Installing binutils-z80"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq binutils-z80 >/dev/null
    else
        echo "Missing peer (install as root): apt-get install binutils-z80" >&2
        exit 1
    fi
fi

build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvex quorvex-link bench_genlink bench_measure >/dev/null
quorvex=$build/quorvex
link=$build/quorvex-link
genlink=$build/bench/bench_genlink
measure=$build/bench/bench_measure
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

if [[ -n ${BENCH_WORK:-} ]]; then
    work=$BENCH_WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results=$work/results.txt
: >"$results"
for n in $counts; do
    q=$work/$n-quorvex
    g=$work/$n-gas
    rm -rf "$q" "$g"
    mkdir -p "$q" "$g"
    summary=$("$genlink" "$n" quorvex "$q" ${code:+"$code"})
    "$genlink" "$n" gas "$g" ${code:+"$code"} >/dev/null
    echo "== $summary"
    # Assembling is not timed; any failure stops the run.
    (cd "$q" && sed 's/\.o$//' objects.txt | xargs -P"$jobs" -I{} "$quorvex" -o{}.o {}.asm >/dev/null)
    (cd "$g" && sed 's/\.o$//' objects.txt | xargs -P"$jobs" -I{} "$gas" -o {}.o {}.s)
    mapfile -t objects <"$q/objects.txt"
    patches=$(sed 's/.* bytes of code, \([0-9]*\) patches.*/\1/' <<<"$summary")
    bytes=$(sed 's/.*objects, \([0-9]*\) bytes.*/\1/' <<<"$summary")
    declare -A wall=() cpu=() rss=()
    for ((i = 1; i <= runs; i++)); do
        for t in quorvex ld; do
            if [[ $t == quorvex ]]; then
                dir=$q
                cmd=("$link" --base '$9D95' -o out.bin "${objects[@]}")
            else
                dir=$g
                cmd=("$ld" -Ttext 0x9D95 --oformat binary -o out.bin "${objects[@]}")
            fi
            rm -f "$dir/out.bin"
            line=$(cd "$dir" && "$measure" "$limit" log.txt "${cmd[@]}")
            read -r s_wall s_cpu s_rss s_status <<<"$line"
            if [[ $s_status != 0 || ! -s $dir/out.bin ]]; then
                echo "   $t failed with status $s_status, see $dir/log.txt" >&2
                exit 1
            fi
            wall[$t]+="$s_wall "
            cpu[$t]+="$s_cpu "
            rss[$t]+="$s_rss "
            echo "   $t run $i: ${s_wall} s wall, ${s_cpu} s cpu, ${s_rss} KiB"
        done
        if ! cmp -s "$q/out.bin" "$g/out.bin"; then
            echo "   the outputs differ: $q/out.bin and $g/out.bin" >&2
            cmp "$q/out.bin" "$g/out.bin" | head -1 >&2 || true
            exit 1
        fi
    done
    echo "   outputs identical: $(wc -c <"$q/out.bin") bytes"
    for t in quorvex ld; do
        mw=$(tr ' ' '\n' <<<"${wall[$t]}" | grep . | median)
        mc=$(tr ' ' '\n' <<<"${cpu[$t]}" | grep . | median)
        mr=$(tr ' ' '\n' <<<"${rss[$t]}" | grep . | median)
        echo "$n $bytes $patches $t $mw $mc $mr" >>"$results"
    done
    unset wall cpu rss
done

echo
echo "| objects | code bytes | patches | linker | wall ms (median of $runs) | cpu ms | peak MiB | ld time / quorvex-link time | wall time growth from the fewest objects |"
echo "| ---: | ---: | ---: | --- | ---: | ---: | ---: | ---: | ---: |"
awk '
    { n[NR] = $1; b[NR] = $2; p[NR] = $3; tool[NR] = $4; w[NR] = $5; c[NR] = $6; r[NR] = $7
      if ($4 == "quorvex") q[$1] = $5
      if (!($4 in fewest) || $1 < fewest[$4]) { fewest[$4] = $1; base[$4] = $5 } }
    END {
      for (i = 1; i <= NR; i++) {
        label = tool[i] == "quorvex" ? "quorvex-link" : "GNU ld (binutils-z80)"
        ratio = tool[i] == "ld" && q[n[i]] > 0 ? sprintf("%.2fx", w[i] / q[n[i]]) : "-"
        growth = n[i] == fewest[tool[i]] ? "-" : sprintf("%.2fx for %gx the objects", w[i] / base[tool[i]], n[i] / fewest[tool[i]])
        printf "| %d | %d | %d | %s | %.2f | %.2f | %.1f | %s | %s |\n", n[i], b[i], p[i], label, w[i] * 1000, c[i] * 1000, r[i] / 1024, ratio, growth
      }
    }' "$results"
echo
echo "Rerun with: bench/link.sh -r $runs -n \"$counts\"${code:+ -c $code}"
