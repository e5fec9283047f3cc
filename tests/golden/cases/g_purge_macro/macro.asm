; A macro purged and defined again: each call in pass 2 runs the body the
; same call ran in pass 1.
	section "m", code
mc:	macro
	db 1
	endm
	mc			; 01
	mc			; 01
	purge mc
mc:	macro
	db 2, 2
	endm
	mc			; 02 02
	purge mc
mc:	macro
	db 3, 3, 3
	endm
	mc			; 03 03 03
end:	dw end			; 07 00
