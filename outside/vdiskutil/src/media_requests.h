#pragma once
// Media requests: an account that may not serve images or take them down has the ticket service
// do it. They travel over a Unix socket of the disk folder ("vdisk/media.sock") instead of the
// shared drive-request block, because they carry the auth key and need to know who asks: the
// socket is kernel-only, and the service learns the caller's account from the connection itself
// (SO_PEERCRED), never from the request. The service serves an image only for the account that
// owns the image file, and takes a disk down only for the owner of the image it serves.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "unique_fd.h"
#include "vdisk_header/coffer_header.h"

namespace tarvos::vdisk {

enum class MediaCommand : uint32_t { kMount = 1, kInsert = 2, kUnmount = 3, kRemove = 4 };

struct MediaRequest {
    MediaCommand command = MediaCommand::kMount;
    int32_t disk = 0;
    std::array<uint8_t, kAuthKeySize> key{};  // mount and insert only
    std::string label;                        // mount and insert only
    std::filesystem::path image;              // absolute host path; mount and insert only
    ~MediaRequest();
};

std::filesystem::path MediaSocketPath();

// Client side: sends the request and waits for the service's result. Throws DiskError: service
// not active when no service listens, time-out when it does not answer.
uint32_t PostMediaRequest(const MediaRequest& request);

// Service side: the socket (made anew, every account may connect), listening once this returns.
// Throws DiskError when it cannot be made.
UniqueFd ListenForMediaRequests();
// Serves the requests that arrive on the listening socket until stopFd becomes readable, then
// waits for those in service and removes the socket's name. Each connection is served on a thread
// of its own, a bounded number at once and fewer from one account.
void ServeMediaRequests(int listener, int stopFd);

// One request from a connected socket, checked and carried out; the result is written back. The
// whole request must arrive within a few seconds.
void ServeMediaConnection(int connection);

// Encoding used on the socket; Decode answers nullopt for anything malformed.
std::string EncodeMediaRequest(const MediaRequest& request);
std::optional<MediaRequest> DecodeMediaRequest(std::string_view bytes);

}  // namespace tarvos::vdisk
