#!/usr/bin/env bash
# A two-file project built by make with the assembler's make rule: touching
# the included file rebuilds the object, touching anything else does not,
# and a deleted include does not stop make.
#   make_check.sh <quorvex binary> <scratch folder>
set -euo pipefail
quorvex=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

printf 'VALUE equ 7\n' >defs.inc
printf ' include "defs.inc"\n section "code", code\n db VALUE\n' >main.asm
printf 'notes\n' >other.txt
cat >Makefile <<MAKE
main.o: main.asm
	echo run >>runs.log
	"$quorvex" -Mmain.d -omain.o main.asm >/dev/null
-include main.d
MAKE

runs() { wc -l <runs.log 2>/dev/null || echo 0; }
fail() { echo "FAILED: $*"; exit 1; }
# Files get times in the past, so that a file touched now is newer than
# them all whatever the file system's clock resolution.
start=$(($(date +%s) - 1000))
at() { touch -d "@$((start + $1))" "${@:2}"; }
at 0 defs.inc main.asm other.txt Makefile

make -s >/dev/null
[ "$(runs)" -eq 1 ] || fail "first make ran the assembler $(runs) times"
grep -qx 'main.o: main.asm defs.inc' main.d || fail "rule is: $(head -1 main.d)"

at 100 main.o main.d
make -s >/dev/null
[ "$(runs)" -eq 1 ] || fail "make with nothing changed rebuilt"

touch other.txt
make -s >/dev/null
[ "$(runs)" -eq 1 ] || fail "touching an unrelated file rebuilt"

touch defs.inc
make -s >/dev/null
[ "$(runs)" -eq 2 ] || fail "touching the include did not rebuild"
at 200 defs.inc
at 300 main.o main.d
make -s >/dev/null
[ "$(runs)" -eq 2 ] || fail "make after the rebuild rebuilt again"

# The include goes away together with its line: the empty rule keeps the
# old rule from naming a file make cannot make.
rm defs.inc
printf ' section "code", code\n db 7\n' >main.asm
make -s >/dev/null || fail "make stopped at the deleted include"
[ "$(runs)" -eq 3 ] || fail "the changed source did not rebuild"
grep -qx 'main.o: main.asm' main.d || fail "rule after the change is: $(head -1 main.d)"
echo "make rebuilds exactly when a dependency changes"
