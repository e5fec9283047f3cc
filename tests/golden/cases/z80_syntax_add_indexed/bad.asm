; A form that the instruction table does not hold is a syntax error: it
; ends the pass at once, so the check error on the line after it is never
; reached.
	section "code", code
	ld a, 1
	add [ix+0]
	im 3
