	include "nowhere.asm"
	printt "goes on\n"
