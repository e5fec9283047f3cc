#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, libFuzzer, ASan, UBSan) in their own
# folder, seeds their corpora from the golden cases, runs them all at once for
# the given number of seconds and keeps what they find in fuzz/findings/.
#
#   fuzz/run.sh <seconds> [jobs per harness]
#
# The harnesses run in libFuzzer's fork mode, so a finding is kept and the
# run goes on to the end of its time.
#
# Environment: CXX (default clang++-14), QUORVEX_FUZZ_BUILD (default
# build-fuzz), QUORVEX_FUZZ_HARNESSES (default "assemble_fuzzer
# object_fuzzer link_fuzzer convert_fuzzer"), QUORVEX_FUZZ_IGNORE_TIMEOUTS=1 to report timeouts
# without failing (for busy machines). Exits 1 when a harness found a
# crash, a leak, an OOM or a timeout.
set -euo pipefail

if (($# < 1)); then
    echo "usage: fuzz/run.sh <seconds> [jobs per harness]"
    exit 2
fi
seconds=$1
jobs=${2:-1}

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${QUORVEX_FUZZ_BUILD:-build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)
cxx=${CXX:-clang++-14}
read -r -a harnesses <<<"${QUORVEX_FUZZ_HARNESSES:-assemble_fuzzer object_fuzzer link_fuzzer convert_fuzzer}"

echo "== Building the fuzz harnesses in $build"
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVEX_FUZZ=ON -DQUORVEX_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvex bench_genlink "${harnesses[@]}"

echo "== Seeding"
mkdir -p fuzz/corpus/assemble_fuzzer fuzz/corpus/object_fuzzer fuzz/corpus/link_fuzzer fuzz/corpus/convert_fuzzer \
    fuzz/findings
# The assembler harness works in a folder of its own: absolute paths only.
fuzz=$root/fuzz
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
for case in tests/golden/cases/*/; do
    name=$(basename "$case")
    # Every input file of the case is a source seed (includes and binaries
    # too: their bytes make good material for the mutator).
    find "$case" -type f ! -name 'expected.*' ! -name args -print0 |
        while IFS= read -r -d '' file; do
            cp "$file" "fuzz/corpus/assemble_fuzzer/golden-$name-$(basename "$file")"
        done
    # The objects the assembler writes for the case are object seeds.
    if [[ -f $case/args ]]; then
        cp -r "$case" "$seeds/$name"
        mapfile -t args <"$case/args"
        (cd "$seeds/$name" && "$build/quorvex" "${args[@]}" >/dev/null 2>&1) || true
        find "$seeds/$name" -name '*.o' -print0 |
            while IFS= read -r -d '' object; do
                cp "$object" "fuzz/corpus/object_fuzzer/golden-$name-$(basename "$object")"
            done
    fi
done
# Link seeds are objects one after the other (see fuzz/link_fuzzer.cpp):
# each golden object with the two after it, and small generated programs
# whose objects import from one another, so that some seeds link.
mapfile -t golden < <(find fuzz/corpus/object_fuzzer -name 'golden-*.o' | sort)
for ((i = 0; i < ${#golden[@]}; i++)); do
    cat "${golden[i]}" "${golden[(i + 1) % ${#golden[@]}]}" "${golden[(i + 2) % ${#golden[@]}]}" \
        >"fuzz/corpus/link_fuzzer/golden-group-$i"
done
for program in "2 40" "3 90" "5 200" "8 400"; do
    read -r count bytes <<<"$program"
    dir=$seeds/link-$count
    mkdir -p "$dir"
    "$build/bench/bench_genlink" "$count" quorvex "$dir" "$bytes" >/dev/null
    for ((i = 0; i < count; i++)); do
        (cd "$dir" && "$build/quorvex" -o"o$i.o" "o$i.asm" >/dev/null)
    done
    mapfile -t objects <"$dir/objects.txt"
    (cd "$dir" && cat "${objects[@]}") >"fuzz/corpus/link_fuzzer/program-$count"
    # The same objects with options before them, and in another area.
    { printf -- '--base $8000 --fill 255 --area bss=$C000:64 '; cat "fuzz/corpus/link_fuzzer/program-$count"; } \
        >"fuzz/corpus/link_fuzzer/program-$count-options"
done
# The two-page Flash application of the examples, with a branch table made
# from --branch and its far_ label.
dir=$seeds/link-flashapp
mkdir -p "$dir"
for file in app page1; do
    "$build/quorvex" -iinclude/ -o"$dir/$file.o" "examples/flashapp/$file.asm" >/dev/null
done
{ printf -- '-f 8xk --branch showPage --revision 2 '; cat "$dir/app.o" "$dir/page1.o"; } \
    >"fuzz/corpus/link_fuzzer/flashapp"
# Converter seeds: the dialect fixtures, and the corpus of TI programs
# beside the source tree where it is; the first byte chooses the dialect
# (0 spasm, 1 tasm, 2 brass).
while IFS= read -r -d '' file; do
    for dialect in 0 1 2; do
        { printf "\\$(printf '%03o' "$dialect")"; cat "$file"; } \
            >"fuzz/corpus/convert_fuzzer/seed-$dialect-$(echo "$file" | tr '/' '_')"
    done
done < <(find tests/convert ../shared/ti-corpus -type f \( -name '*.z80' -o -name '*.asm' -o -name '*.inc' \) \
    ! -path '*/reference/*' -print0 2>/dev/null)
echo "sources: $(ls fuzz/corpus/assemble_fuzzer | wc -l) files, objects: $(ls fuzz/corpus/object_fuzzer | wc -l) files," \
    "links: $(ls fuzz/corpus/link_fuzzer | wc -l) files, converter: $(ls fuzz/corpus/convert_fuzzer | wc -l) files"

echo "== Fuzzing for $seconds s, $jobs job(s) per harness"
countFindings() { find fuzz/findings -type f ! -name '*.log' | wc -l; }
before=$(countFindings)
touch "$seeds/started" # findings newer than this are this run's
pids=()
for harness in "${harnesses[@]}"; do
    options=(-timeout=1 -rss_limit_mb=2048 -max_total_time="$seconds" -print_final_stats=1
        -artifact_prefix="$fuzz/findings/$harness-")
    if [[ $harness == assemble_fuzzer ]]; then options+=(-dict="$fuzz/assembler.dict"); fi
    if [[ $harness == link_fuzzer ]]; then options+=(-dict="$fuzz/link.dict"); fi
    if [[ $harness == convert_fuzzer ]]; then options+=(-dict="$fuzz/convert.dict"); fi
    options+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    "$build/fuzz/$harness" "${options[@]}" "$fuzz/corpus/$harness" >"fuzz/findings/$harness.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

echo "== Figures"
for harness in "${harnesses[@]}"; do
    log=fuzz/findings/$harness.log
    # The last status line: total executions, coverage, features, corpus,
    # exec/s and, in fork mode, OOMs/timeouts/crashes.
    echo "$harness: $(grep -E '^#[0-9]+' "$log" | tail -1 || echo 'no status line')"
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
    grep -E 'ERROR: (AddressSanitizer|libFuzzer|UndefinedBehaviorSanitizer)|runtime error:' "$log" | sort | uniq -c || true
done
new=$(($(countFindings) - before))
echo "new findings: $new (all findings and logs in fuzz/findings/)"
failing=0
for kind in crash leak oom timeout slow-unit; do
    found=$(find fuzz/findings -type f -name "*-$kind-*" -newer "$seeds/started" | sort)
    [[ -z $found ]] && continue
    echo "$kind:"
    echo "$found" | sed 's/^/  /'
    if [[ $kind != timeout && $kind != slow-unit ]] || [[ ${QUORVEX_FUZZ_IGNORE_TIMEOUTS:-0} != 1 ]]; then
        failing=1
    fi
done
if ((failing || status != 0)); then
    exit 1
fi
