#pragma once
// LogUtil: the suite's trace log.

#include "logutil/logger_manager.h"
#include "logutil/secret.h"
