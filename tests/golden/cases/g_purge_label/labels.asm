; A label purged and defined again: every reference binds in pass 2 to the
; label it bound to in pass 1, before and after the PURGE.
	section "c", code
	dw lab			; 02 00  the first lab, referred to ahead
lab:	nop			; 00
	dw lab			; 02 00
	purge lab
	dw lab			; 07 00  the second lab, referred to ahead
lab:	nop			; 00
	dw lab			; 07 00
; An equate purged and then a label of its name: the equate holds up to
; the PURGE in pass 2 as well.
n	equ 5
	db n			; 05
	purge n
n:	db n			; 00 (a patch: the label n)
; A local label under a global label that is purged and defined again.
top:
.x:	jr .x			; 18 fe
	purge top
	nop			; 00
top:
.x:	jr .x			; 18 fe
