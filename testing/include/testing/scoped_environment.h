#pragma once
// An environment variable set for one test (the programs it starts inherit it) and put back as it
// was afterwards.

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace tarvos::testing {

class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = ::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // The value the variable had before, empty when it had none.
    std::string old() const { return old_.value_or(""); }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Puts a folder first on PATH for the life of the object, so that programs found there stand in
// for the system's.
class PathPrefix {
public:
    explicit PathPrefix(const std::string& folder)
        : path_(
              "PATH", folder + ":" + [] {
                  const char* path = ::getenv("PATH");
                  return std::string(path != nullptr ? path : "/usr/bin:/bin");
              }()) {}

private:
    ScopedEnvironment path_;
};

}  // namespace tarvos::testing
