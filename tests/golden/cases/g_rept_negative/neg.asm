	rept -1
	printt "never\n"
	endr
	printt "after\n"
