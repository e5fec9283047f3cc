; Graph buffer helpers: clear the whole buffer, and OR an 8x8 sprite into
; it.
	section "gfx", code
ClearBuffer::
	ld hl, gbuf
	ld de, gbuf + 1
	ld bc, BufferSize - 1
	ld [hl], 0
	ldir
	ret

; hl = sprite rows, de = buffer address of the top row
PutSprite::
	ld b, 8
.row:	ld a, [de]
	or [hl]
	ld [de], a
	inc hl
	push hl
	ld hl, RowBytes
	add hl, de
	ex de, hl
	pop hl
	djnz .row
	ret
