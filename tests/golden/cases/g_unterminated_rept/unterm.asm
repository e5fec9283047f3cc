	printt "before\n"
	rept 2
	printt "body\n"
