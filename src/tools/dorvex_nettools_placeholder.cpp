// Placeholder: replaced when this library gets its first class.
