// Request, response and handler base: filled in next.
