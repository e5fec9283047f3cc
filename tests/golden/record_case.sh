#!/usr/bin/env bash
# Records the expected files of a golden case from what the assembler does
# now: expected.stdout (timing masked), expected.status and, when the run
# writes the object file named by -o, expected.hex with every field
# annotated. Read what it wrote before committing: the expectations are
# only as good as that review.
#   tests/golden/record_case.sh <build folder> <case folder>...
set -euo pipefail
build=$(cd "$1" && pwd)
shift
for case in "$@"; do
    case=$(cd "$case" && pwd)
    scratch=$(mktemp -d)
    cp -r "$case"/. "$scratch"
    rm -f "$scratch"/expected.*
    mapfile -t args < <(cat "$case/args"; [ -n "$(tail -c1 "$case/args")" ] && echo)
    set +e
    (cd "$scratch" && "$build/quorvex" "${args[@]}" </dev/null >"$scratch/.stdout")
    status=$?
    set -e
    sed -E 's/^(Success! -?[0-9]+ lines in ).*(\(.* lines\/minute\))$/\1#.## seconds (# lines\/minute)/' \
        "$scratch/.stdout" >"$case/expected.stdout"
    echo "$status" >"$case/expected.status"
    rm -f "$case/expected.hex"
    for arg in "${args[@]}"; do
        if [[ $arg == -o* ]]; then
            if [ -f "$scratch/${arg#-o}" ]; then
                "$build/tests/golden_runner" --annotate "$scratch/${arg#-o}" >"$case/expected.hex"
            fi
            break
        fi
    done
    rm -rf "$scratch"
    echo "$(basename "$case"): status $status"
done
