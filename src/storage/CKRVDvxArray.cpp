#include "CKRVDvxArray.h"
