; The four section forms, re-entry, and the section stack.
	section "vars", bss
counter	ds 2
	section "ram", savescreen
	ds 10
	section "code", code[$9D95]
main:	ld hl, [counter]
	pushs
	section "banked", code, bank[3]
far:	ret
	section "fixed", code[$4000], bank[1]
	nop
	pops
	call far
	db bank(far)
	section "vars", bss
flag	ds 1
	section "s1", statvars
	section "s2", textshadow
	section "s3", plotscreen
	ds 768
