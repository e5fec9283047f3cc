; Draws four sprites side by side into the graph buffer, shows it, and
; moves the row down one pixel per key press until CLEAR is pressed.
BufferSize	equ 768
RowBytes	equ 12
SpriteCount	equ 4
_GetCSC		equ $4018
skClear		equ $0F
	export BufferSize, Start
	import _GrBufCpy

; Calls a system routine through the RST $28 handler.
bcall: macro
	rst $28
	dw \1
	endm

; Waits until no key is down; each expansion has its own loop label.
waitRelease: macro
.wait\@:	bcall _GetCSC
	or a
	jr nz, .wait\@
	endm

	section "vars", bss
rowAddr:	ds 2

	section "gbuf", plotscreen
gbuf:	ds BufferSize

	section "shadow", textshadow
frames:	ds 1

	section "main", code
Start:	ld hl, gbuf
	ld [rowAddr], hl
.frame:	call ClearBuffer
	ld de, [rowAddr]
	ld hl, sprites
	ld c, SpriteCount
.each:	push de
	call PutSprite
	pop de
	inc de
	dec c
	jr nz, .each
	bcall _GrBufCpy
	waitRelease
.key:	bcall _GetCSC
	cp skClear
	ret z
	or a
	jr z, .key
	ld hl, [rowAddr]
	ld de, RowBytes
	add hl, de
	ld [rowAddr], hl
	ld hl, frames
	inc [hl]
	jr .frame

; Four 8x8 sprites, one byte per row, leftmost pixel in bit 7.
sprites:
	db %00111100, %01000010, %10100101, %10000001
	db %10100101, %10011001, %01000010, %00111100
	db %00011000, %00111100, %01111110, %11111111
	db %11111111, %01111110, %00111100, %00011000
	db $ff, $81, $81, $81, $81, $81, $81, $ff
	db %00000000, %01100110, %11111111, %11111111
	db %01111110, %00111100, %00011000, %00000000

; A grey version of the first sprite: two bit planes per row.
grey:	dw `00333300, `03000030, `30211203, `30000003
	dw `30233203, `30122103, `03000030, `00333300

; Single-pixel masks, leftmost pixel first.
masks:
mask	set $80
	rept 8
	db mask
mask	set mask >> 1
	endr

	include "gfx.asm"
