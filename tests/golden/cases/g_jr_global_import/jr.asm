; GLOBAL makes an undefined name imported in pass 2 only, so the jump to
; it is found out there. Its bytes stay reserved: the label after it is
; where pass 1 put it, and only the jump is reported.
	global ext
	section "c", code
	jr ext
after:	dw after
