; Relative jumps to names without a section: the distance cannot be known
; and the linker patches no displacement, so each is an error.
	import ext
before:				; a label outside any section
	section "c", code
	jr ext
	djnz ext + 2
	jr nz, 1 + ext
	jr before
here:	jr here			; a label of this section is fine
	jr ahead		; and so is one further down
ahead:	call ext		; an absolute reference is patched as usual
