// Test helpers: filled in next.
