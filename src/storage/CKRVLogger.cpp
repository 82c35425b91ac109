#include "CKRVLogger.h"
