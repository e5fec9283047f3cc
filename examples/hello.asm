; A minimal program: point HL at a greeting, then jump to the exit.

	section	"hello", code

start:
	ld	hl, greeting
	jp	done

greeting:
	db	"Hello, world!", 0

done:
	ret
