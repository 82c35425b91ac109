#include "CKRVDvxFile.h"
