	printv DEBUG
	printt " "
	printv LEVEL
	printt " "
	printv BAD
	printt "\n"
