#include "CKRVOptionHandler.h"
