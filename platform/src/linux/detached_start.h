#pragma once
// Starting a program as nobody's child: a forked child forks again and ends at once, so the
// program runs in a session of its own with no terminal, is not the starter's child, and outlives
// it. It starts in "/" with exactly the environment it is given, /dev/null as input, every signal
// at its default action and none of the starter's descriptors. The starter learns its pid, or the
// errno of whatever kept it from running (the children make only system calls until exec, as a
// fork of a threaded process must).

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvos::platform::detail {

// The account the program runs as, taken on before anything else in the child.
struct DetachedAccount {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

struct DetachedStart {
    std::string program;
    std::vector<std::string> arguments;    // argv, the program's name first
    std::vector<std::string> environment;  // the whole environment
    // Standard output and error: this descriptor when it is one, else the file at outputPath
    // (opened with the program's account and umask, appended to, no link followed, 0600 when made),
    // else /dev/null.
    int output = -1;
    std::string outputPath;
    // An outputPath that cannot be opened: /dev/null instead when true, a failure when false.
    bool outputOptional = false;
    std::optional<mode_t> umask;  // the starter's when not given
    std::optional<DetachedAccount> account;
};

// The started program's pid. Throws SystemError for the errno of what failed: a pipe or the fork
// in the starter; the account, the folder, the output or the exec in the child.
pid_t StartDetachedProcess(const DetachedStart& start);

}  // namespace tarvos::platform::detail
