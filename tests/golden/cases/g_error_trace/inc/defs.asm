; included through the path inc/
	oops
	warn "included"
