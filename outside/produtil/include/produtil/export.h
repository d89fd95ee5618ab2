#pragma once
// ProdUtil exports its classes whole (members, type information, vtables), so that programs and
// libraries of the suite construct them and catch ExceptionUtility across the module boundary.

#define PRODUTIL_API __attribute__((visibility("default")))
