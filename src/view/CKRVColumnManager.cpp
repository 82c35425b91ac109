// Written with the column manager.
