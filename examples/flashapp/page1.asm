; Page 1 of HELLOAPP (see app.asm): two routines that page 0 calls
; through the branch table, and their text.

	include	"ti83plus.inc"

	import	textBuffer

; bank[1]: the section goes to page 1, linked for the window $4000-$7FFF.
; Its first byte must not be $FF, which would mark the page as erased.
	section	"page1", code, bank[1]

; far_greet: print two lines of greeting.
far_greet::
	ld	hl, greeting
	call	printLine
	ld	hl, fromPage
	jr	printLine

; showPage: say which page it runs on, read from port 6.
showPage::
	ld	hl, pageText
	call	printLine
	in	a, [6]		; the Flash page now in the window
	ld	l, a
	ld	h, 0
	bcall	_DispHL
	ret

; printLine: copy the text at HL to RAM, print it and start a new line.
printLine:
	ld	de, textBuffer
	push	de
.copy:	ld	a, [hl]
	ld	[de], a
	inc	hl
	inc	de
	or	a
	jr	nz, .copy
	pop	hl
	bcall	_PutS
	bcall	_NewLine
	ret

greeting:	db	"Hello, Flash!", 0
fromPage:	db	"from page 1", 0
pageText:	db	"Running on page", 0
