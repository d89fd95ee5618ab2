#pragma once
// The error object of the product utilities: a Win32-style code and a short text. Every failure
// inside ProdUtil reaches its caller as one of these. The text never holds a statement, a path
// component chosen by a user or a secret: callers log it.

#include <cstdint>
#include <exception>
#include <string>

#include "produtil/export.h"

class PRODUTIL_API ExceptionUtility : public std::exception {
public:
    // The error of a system code, with the system's text for it.
    explicit ExceptionUtility(uint32_t code);
    ExceptionUtility(uint32_t code, std::string text);

    const char* what() const noexcept override;
    uint32_t Code() const noexcept { return code_; }

    // Installs the process's crash filter: a crash (fatal signal, uncaught exception) appends one
    // line with the program, process id, time and cause to "Crash.log" in the calling account's log
    // folder, then the process ends as it would have. Safe to call more than once.
    static void RegisterUnhandledExceptionFilter();

private:
    uint32_t code_;
    std::string text_;
};
