// Placeholder until the mail dialogs exist.
