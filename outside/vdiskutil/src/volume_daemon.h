#pragma once
// The volume server (tarvos-vdiskd) of one image: started detached with the data key over a
// pipe, recognised later by its pid and start time, stopped by taking its mount down.

#include <cstdint>
#include <filesystem>

#include "image_file.h"
#include "vdisk_header/coffer_header.h"

namespace tarvos::vdisk {

struct DaemonIdentity {
    int pid = 0;
    uint64_t startTime = 0;
};

// The server program, next to this library.
std::filesystem::path DaemonProgram();

// Starts a server for the opened image (it gets that very file, not its path) on the (empty)
// mount folder and waits until it serves or fails. Throws DiskError with the server's code
// (sharing violation when another server holds the image).
DaemonIdentity StartVolumeDaemon(const OpenedImage& image, const std::filesystem::path& mountFolder,
                                 const DataKey& key);

// Whether that process still runs (a zombie or a reused pid does not count).
bool DaemonAlive(const DaemonIdentity& daemon);

// Takes the server's mount down and waits a while for the server to end. A server that still has
// work (its volume used by a detached file system) is left to end by itself.
void StopVolumeDaemon(const std::filesystem::path& mountFolder, const DaemonIdentity& daemon);

}  // namespace tarvos::vdisk
