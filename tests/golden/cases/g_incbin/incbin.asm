	section "c", code
	db 0
	incbin "data.bin"
	db strlen("{__FILE__}")
