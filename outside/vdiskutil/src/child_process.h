#pragma once
// Starting the disk library's helper programs (the volume server, mkfs.ext4) with exactly the
// descriptors they are handed.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvos::vdisk {

struct HandedDescriptor {
    int source;  // a descriptor of this process
    int target;  // its number in the child
};

// Starts the program (looked up on PATH when the name has no folder) with the arguments (the first
// one is the program's name). The child gets the handed descriptors; standard ones not handed are
// inherited and every other one is closed. Throws DiskError when the program cannot be started.
pid_t StartChild(const std::filesystem::path& program, std::vector<std::string> arguments,
                 const std::vector<HandedDescriptor>& handed);

// The system's program of that name ("/usr/sbin/<name>" or "/sbin/<name>"), else the name, looked
// up on PATH.
std::filesystem::path SystemProgram(const std::string& name);

// Waits for the child to end: its exit code, or -1 when a signal ended it.
int WaitChild(pid_t child);

}  // namespace tarvos::vdisk
