; HELLOAPP, a Flash application of two pages: page 0 (this file) and
; page 1 (page1.asm). Page 0 calls the two routines on page 1 through
; page 0's branch table, one entry written here by hand, the other made by
; the linker.
;
; Build (from the top folder of the sources):
;   quorvex -iinclude/ -oapp.o examples/flashapp/app.asm
;   quorvex -iinclude/ -opage1.o examples/flashapp/page1.asm
;   quorvex-link -o HELLOAPP.8xk app.o page1.o
; then send HELLOAPP.8xk to the calculator and start it from the APPS menu.

	include	"ti83plus.inc"

	import	showPage, _far_greet

; The linker writes the application header at $4000-$407F; the first
; section of page 0 starts at $4080, where the calculator starts the app.
	section	"start", code

	jp	start
	db	0		; the table below starts at $4084, a multiple of 3 from $4000

; A branch table entry written by hand: the routine's address and its
; page. It is called with bcall and its offset from $4000.
showPageEntry:
	dw	showPage
	db	BANK(showPage)

start:
	bcall	_ClrLCDFull
	bcall	_HomeUp
	; far_greet is exported from page 1 with the prefix far_: the linker
	; makes its entry and the constant _far_greet, the entry's offset.
	bcall	_far_greet
	bcall	showPageEntry - $4000
	bjump	_JForceCmdNoChar	; an app ends by handing the calculator back to the OS

; A line of text is copied here before _PutS prints it: while an OS
; routine runs, the OS's own page is in the window $4000-$7FFF, so it
; cannot read the app's text there.
	section	"buffer", bss
textBuffer::	ds	32
