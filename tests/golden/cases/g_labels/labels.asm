; Labels in their three forms, local scopes and export with "::".
	section "main", code
start:	nop
.loop	jr .loop		; same section: no patch
other::	ld hl, .loop		; other's own .loop, defined below
.loop:	nop
.loc::	nop			; global and exported despite the dot
fill
.loop:	dw .loop, start
	export fill
