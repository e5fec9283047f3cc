; A TI-83 Plus program that keeps its working data in the calculator's spare
; RAM areas instead of in the program itself. Each area is a section of its
; own kind; the linker places it at the area's address, so the program only
; names the labels and the object file carries patches for them.
;
; Assemble:  quorvex -oti83p_ram.o ti83p_ram.asm

; System routines, called through rst $28 with the address after it.
_ClrLCDFull	equ	$4540
_HomeUp		equ	$4558
_PutS		equ	$450A
_DispHL		equ	$4507
_NewLine	equ	$452E
_GetKey		equ	$4972

PLAYERS		equ	4

; bcall name: call a system routine.
bcall:	macro
	rst	$28
	dw	\1
	endm

; A record of one player, laid out with the _RS counter.
	rsreset
PL_X		rb	1
PL_Y		rb	1
PL_SCORE	rw	1
PL_SIZE		rb	0

; The RAM areas hold reserved space only: no data may be stored there.
	section	"backbuf", savescreen
backBuffer:	ds	768

	section	"state", statvars
players:	ds	PL_SIZE * PLAYERS
best:		ds	2

	section	"line", textshadow
lineCopy:	ds	16

	section	"sprites", plotscreen
spriteCache:	ds	8 * 8

; The program itself starts at the address where the calculator runs it.
	section	"main", code[$9D95]

start::
	bcall	_ClrLCDFull
	bcall	_HomeUp

	; Set up every player record: x = 8 * index, y = 0, score = 0.
	ld	ix, players
	ld	b, PLAYERS
	xor	a
.init:
	ld	[ix+PL_X], a
	ld	[ix+PL_Y], 0
	ld	[ix+PL_SCORE], 0
	ld	[ix+PL_SCORE+1], 0
	add	a, 8
	ld	de, PL_SIZE
	add	ix, de
	djnz	.init

	; The best score so far lives in the statistics area.
	ld	hl, 1234
	ld	[best], hl
	ld	hl, [best]
	bcall	_DispHL
	bcall	_NewLine

	; Copy the message into the text shadow, then print it from there.
	ld	hl, message
	ld	de, lineCopy
	ld	bc, messageEnd - message
	ldir
	ld	hl, lineCopy
	bcall	_PutS

	; Clear the back buffer and the sprite cache.
	ld	hl, backBuffer
	ld	[hl], 0
	ld	de, backBuffer + 1
	ld	bc, 767
	ldir
	ld	hl, spriteCache
	ld	b, 8 * 8
.clear:
	ld	[hl], 0
	inc	hl
	djnz	.clear

	bcall	_GetKey
	ret

message:	db	"Best score", 0
messageEnd:
