#include "CKRVCloack.h"
