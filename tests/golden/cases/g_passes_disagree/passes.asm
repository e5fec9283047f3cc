; Code whose size differs between the passes: DEF of a macro defined
; further down is 0 in pass 1 and 1 in pass 2. Each label that moved is
; reported with both places, once for a run moved by the same distance.
	section "code", code
	if def(later)
	nop
	endc
start:	nop			; pass 1 at 0, pass 2 at 1
.loop:	jr .loop		; moved by the same distance: not reported
next:	dw start
	section "data", data
	db 1
	if def(later)
	ds 3
	endc
table:	db 2			; pass 1 at 1, pass 2 at 4
	if def(later)
	db 0
	endc
.end:	db 3			; one more off: reported
	section "code", code
tail:	nop			; still 1 off: not reported
later:	macro
	endm
