#pragma once
// LogUtil exports its classes whole, so that every program and library of the suite uses them.

#define LOGUTIL_API __attribute__((visibility("default")))
