// Server parts: filled in next.
