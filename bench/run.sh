#!/usr/bin/env bash
# Times Quorvex against the Z80 assemblers of Debian's packages on generated
# workloads and prints a markdown table.
#
#   bench/run.sh [-r RUNS] [-l LIMIT_S] [-s "SIZES"] [-w "WORKLOADS"] [-t "TOOLS"]
#
# Defaults: 5 runs, 60 s limit, sizes "100000 1000000", every workload
# (plain symbols equates macro local) and every tool (quorvex gas pasmo sdas
# z80asm). The runs of the tools alternate and the median is reported. A
# tool that runs past the limit is killed, reported as such, and not run
# again on that workload. BENCH_BUILD names the build folder (default
# build-bench in the repository) and BENCH_WORK the folder for the
# workloads (default: a new temporary folder, removed at the end).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=5
limit=60
sizes="100000 1000000"
workloads="plain symbols equates macro local"
tools="quorvex gas pasmo sdas z80asm"
usage="usage: bench/run.sh [-r RUNS] [-l LIMIT_S] [-s SIZES] [-w WORKLOADS] [-t TOOLS]"
while getopts ":hr:l:s:w:t:" opt; do
    case $opt in
    h) echo "$usage"; exit 0 ;;
    r) runs=$OPTARG ;;
    l) limit=$OPTARG ;;
    s) sizes=$OPTARG ;;
    w) workloads=$OPTARG ;;
    t) tools=$OPTARG ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done

# The peers: package, program.
declare -A package=([gas]=binutils-z80 [sdas]=sdcc [pasmo]=pasmo [z80asm]=z80asm)
declare -A program=([quorvex]=quorvex [gas]=z80-unknown-coff-as [sdas]=sdasz80 [pasmo]=pasmo [z80asm]=z80asm)
declare -A label=([quorvex]=Quorvex [gas]="GNU as (binutils-z80)" [sdas]="sdasz80 (sdcc)" [pasmo]=pasmo [z80asm]=z80asm)

missing=()
for t in $tools; do
    [[ $t == quorvex ]] && continue
    command -v "${program[$t]}" >/dev/null || missing+=("${package[$t]}")
done
if ((${#missing[@]} > 0)); then
    if [[ $(id -u) -eq 0 ]]; then
        echo "Installing ${missing[*]}"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
        echo "Missing peers (install as root): apt-get install ${missing[*]}"
    fi
fi
available=""
for t in $tools; do
    if [[ $t == quorvex ]] || command -v "${program[$t]}" >/dev/null; then
        available+="$t "
    else
        echo "Skipping $t: ${program[$t]} not found"
    fi
done
tools=$available

build=${BENCH_BUILD:-$root/build-bench}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEX_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvex bench_genwork bench_measure >/dev/null
quorvex=$build/quorvex
genwork=$build/bench/bench_genwork
measure=$build/bench/bench_measure

if [[ -n ${BENCH_WORK:-} ]]; then
    work=$BENCH_WORK
    mkdir -p "$work"
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi

# The command line of a tool, run inside the workload's folder.
command_of() {
    case $1 in
    quorvex) echo "$quorvex -oout.o main.asm" ;;
    gas) echo "z80-unknown-coff-as -o out.o main.asm" ;;
    sdas) echo "sdasz80 -o out.rel main.asm" ;;
    pasmo) echo "pasmo main.asm out.bin" ;;
    z80asm) echo "z80asm -o out.bin main.asm" ;;
    esac
}
output_of() {
    case $1 in
    quorvex | gas) echo out.o ;;
    sdas) echo out.rel ;;
    *) echo out.bin ;;
    esac
}
dialect_of() { [[ $1 == quorvex ]] && echo quorvex || echo "$1"; }
# Forms a peer cannot assemble: z80asm hangs on macros of several arguments.
unsupported() { [[ $1 == z80asm && $2 == macro ]]; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results=$work/results.txt
: >"$results"
declare -A timedout=()
for w in $workloads; do
    for n in $sizes; do
        for t in $tools; do
            dir=$work/$w-$n-$t
            mkdir -p "$dir"
            unsupported "$t" "$w" || "$genwork" "$w" "$n" "$(dialect_of "$t")" "$dir"
        done
        bytes=$(find "$work/$w-$n-quorvex" -name '*.asm' -o -name '*.inc' | xargs cat | wc -c)
        echo "== $w, $n lines ($bytes bytes of source)"
        declare -A wall=() rss=() state=()
        for ((i = 1; i <= runs; i++)); do
            for t in $tools; do
                unsupported "$t" "$w" && { state[$t]=unsupported; continue; }
                [[ -n ${timedout[$w-$t]:-} ]] && { state[$t]=timeout; continue; }
                dir=$work/$w-$n-$t
                rm -f "$dir/$(output_of "$t")"
                read -r -a cmd <<<"$(command_of "$t")"
                line=$(cd "$dir" && "$measure" "$limit" log.txt "${cmd[@]}")
                read -r s_wall s_cpu s_rss s_status <<<"$line"
                if [[ $s_status == timeout ]]; then
                    timedout[$w-$t]=1
                    state[$t]=timeout
                    echo "   $t: over ${limit} s, killed"
                    continue
                fi
                if [[ $s_status != 0 || ! -s $dir/$(output_of "$t") ]]; then
                    state[$t]="failed($s_status)"
                    echo "   $t: failed with status $s_status, see $dir/log.txt"
                    continue
                fi
                state[$t]=ok
                wall[$t]+="$s_wall "
                rss[$t]+="$s_rss "
                echo "   $t run $i: ${s_wall} s wall, ${s_cpu} s cpu, ${s_rss} KiB"
            done
        done
        for t in $tools; do
            if [[ ${state[$t]:-} == ok ]]; then
                mw=$(tr ' ' '\n' <<<"${wall[$t]}" | grep . | median)
                mr=$(tr ' ' '\n' <<<"${rss[$t]}" | grep . | median)
                echo "$w $n $t ok $mw $mr $bytes" >>"$results"
            else
                echo "$w $n $t ${state[$t]:-none} - - $bytes" >>"$results"
            fi
        done
        unset wall rss state
    done
done

# The table: one row per workload, size and tool.
echo
echo "| workload | lines | assembler | wall s (median of $runs) | lines/s | peak MiB | Quorvex faster by | time growth, smallest to largest size |"
echo "| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: |"
awk -v limit="$limit" -v labels="$(for t in $tools; do printf '%s=%s;' "$t" "${label[$t]}"; done)" '
    BEGIN { n = split(labels, pairs, ";"); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); name[kv[1]] = kv[2] } }
    { w[NR] = $1; size[NR] = $2; tool[NR] = $3; st[NR] = $4; t[NR] = $5; r[NR] = $6
      if ($3 == "quorvex" && $4 == "ok") q[$1 " " $2] = $5
      if ($4 == "ok") key[$1 " " $2 " " $3] = $5
      if ($2 > maxsize[$1]) maxsize[$1] = $2; if (minsize[$1] == "" || $2 < minsize[$1]) minsize[$1] = $2 }
    END {
      for (i = 1; i <= NR; i++) {
        label = name[tool[i]]
        if (st[i] != "ok") {
          shown = st[i] == "timeout" ? "> " limit : st[i]
          printf "| %s | %d | %s | %s | | | | |\n", w[i], size[i], label, shown
          continue
        }
        ratio = "-"
        if (tool[i] != "quorvex" && (w[i] " " size[i]) in q && q[w[i] " " size[i]] > 0)
          ratio = sprintf("%.2fx", t[i] / q[w[i] " " size[i]])
        growth = ""
        if (size[i] == maxsize[w[i]] && maxsize[w[i]] != minsize[w[i]]) {
          small = w[i] " " minsize[w[i]] " " tool[i]
          if (small in key && key[small] > 0) growth = sprintf("%.1fx", t[i] / key[small])
        }
        printf "| %s | %d | %s | %.3f | %.0f | %.1f | %s | %s |\n", w[i], size[i], label, t[i], size[i] / t[i], r[i] / 1024, ratio, growth
      }
    }' "$results"
echo
echo "Quorvex peak memory against its limit of 4 x source + 16 MiB:"
awk '$3 == "quorvex" && $4 == "ok" { printf "  %s %d lines: %.1f MiB of %.1f MiB allowed\n", $1, $2, $6 / 1024, (4 * $7 + 16 * 1048576) / 1048576 }' "$results"
echo
echo "Rerun with: bench/run.sh -r $runs -l $limit -s \"$sizes\" -w \"$workloads\" -t \"$tools\""
