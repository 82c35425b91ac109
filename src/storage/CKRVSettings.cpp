#include "CKRVSettings.h"
