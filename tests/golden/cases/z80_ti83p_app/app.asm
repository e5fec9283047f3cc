; Flash application: the loop on page 1 prints ten characters whose glyph
; rows come from a font on page 2, reached through the loader's page
; switch. The page and address halves of the font are left to the linker.
	include "app.inc"

	xdef AppStart
	xref SwapPage
	global Counter, Cursor

	section "page1", code[$4000], bank[1]
AppStart:
	ld hl, Counter
	ld [hl], 0
.loop:	ld a, bank(Font)
	call SwapPage
	ld a, [Counter]
	and 1			; glyph 0 or 1, eight rows each
	add a, a
	add a, a
	add a, a
	ld e, a
	ld d, 0
	ld hl, Font
	add hl, de
	ld [Cursor], hl
	ld a, [hl]
	bcall _PutC
	ld hl, Counter
	inc [hl]
	ld a, [hl]
	cp LoopCount
	jr c, .loop
	bcall _NewLine
	ret

	pushs
	section "page2", code, bank[2]
Font:	incbin "font.bin"
	pops

; Where the font lies, for the loader: low byte, high byte, page.
FontRef:
	db Font & $ff, Font >> 8, bank(Font)

	section "stats", statvars
Counter:	ds 1

	section "save", savescreen
Cursor:	ds 2
