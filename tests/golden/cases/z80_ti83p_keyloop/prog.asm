; Moves a cursor with the arrow keys until CLEAR is pressed; ENTER counts
; and shows a score. The cursor routine comes from another object file.
	include "ti83plus.inc"

	import DrawCursor
	export Main, score

	section "header", code[$9D93]
	db $bb, $6d		; compiled assembly program token

	section "main", code
Main:	bcall _ClrLCDFull
	xor a
	ld [xpos], a
	ld hl, 0
	ld [score], hl
.loop:	call DrawCursor
	bcall _GetKey
	cp kClear
	ret z
	ld hl, .actions		; look the key up in the table
	ld b, 3
.find:	cp [hl]
	inc hl
	jr z, .found
	inc hl
	inc hl
	djnz .find
	jr .loop
.found:	ld e, [hl]		; handler address, then run it
	inc hl			; with .loop as its return address
	ld d, [hl]
	ex de, hl
	ld de, .loop
	push de
	jp [hl]

.left:	ld hl, xpos
	dec [hl]
	ret
.right:	ld hl, xpos
	inc [hl]
	ret
.enter:	ld hl, [score]
	inc hl
	ld [score], hl
	bcall _DispHL
	ret

; Key code and handler of each key the loop knows.
.actions:
	db kLeft
	dw .left
	db kRight
	dw .right
	db kEnter
	dw .enter

	section "cursor", savescreen
xpos:	ds 1

	section "counters", statvars
score:	ds 2
