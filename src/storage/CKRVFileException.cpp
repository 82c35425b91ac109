#include "CKRVFileException.h"
