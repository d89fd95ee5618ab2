#pragma once
// Reads a program's window as screen readers do: its accessible tree over AT-SPI, from the
// session's accessibility registry (run the test under testing/run-gui-test).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvos::testing {

struct AccessibleNode {
    std::string role;  // AT-SPI role name: "push button", "password text", "label", ...
    std::string name;
    std::string text;  // what its text interface reads out (text roles)
    bool focusable = false;
    bool showing = false;
    std::vector<AccessibleNode> children;
};

// Every node of the tree, the root first.
void ForEachNode(const AccessibleNode& root,
                 const std::function<void(const AccessibleNode&)>& visit);

class AccessibilityReader {
public:
    AccessibilityReader();

    // The tree of the process's top-level window of that title, waiting up to the time-out for
    // the program to publish it; nullopt (and LastError) when it does not.
    std::optional<AccessibleNode> ReadWindow(pid_t process, const std::string& title,
                                             std::chrono::milliseconds timeout);
    const std::string& LastError() const { return error_; }

private:
    std::string error_;
};

}  // namespace tarvos::testing
