#include "CKRVRegistry.h"
