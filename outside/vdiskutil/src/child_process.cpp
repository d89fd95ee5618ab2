/*
 * Starts helper programs with chosen descriptors placed at fixed numbers, and waits for them.
 * SystemProgram prefers /usr/sbin, then /sbin, else leaves the bare name for posix_spawnp to look
 * up in PATH. StartChild copies each handed descriptor, maps the copies onto their targets in the
 * child, and closes everything above the highest target. WaitChild then gives the exit code.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "disk_error.h"
#include "unique_fd.h"

// The child gets this process's environment unchanged.
extern char** environ;

namespace tarvos::vdisk {
namespace {

// Above every target, so that no copy lands on a number another hand-over uses.
constexpr int kFirstCopy = 10;

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

std::filesystem::path SystemProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
        const std::string candidate = folder + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

pid_t StartChild(const std::filesystem::path& program, std::vector<std::string> arguments,
                 const std::vector<HandedDescriptor>& handed) {
    SpawnActions actions;
    // Copies that close on exec: dup2 onto the same number would keep close-on-exec set.
    std::vector<UniqueFd> copies;
    int highest = STDERR_FILENO;
    for (const HandedDescriptor& descriptor : handed) {
        copies.emplace_back(::fcntl(descriptor.source, F_DUPFD_CLOEXEC, kFirstCopy));
        if (!copies.back().valid()) {
            throw DiskError(kErrorGeneralFailure,
                            "cannot hand a descriptor to " + program.string());
        }
        posix_spawn_file_actions_adddup2(actions.get(), copies.back().get(), descriptor.target);
        highest = std::max(highest, descriptor.target);
    }
    // Nothing above the highest target reaches the child.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), highest + 1);
    std::vector<char*> argv;
    // argv points into the by-value copy of arguments, which outlives the spawn call.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (::posix_spawnp(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ) !=
        0) {
        throw DiskError(kErrorGeneralFailure, "cannot start " + program.string());
    }
    return child;
}

int WaitChild(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // -1 covers both a failed wait and a child ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarvos::vdisk
