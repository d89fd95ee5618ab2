#pragma once
// The FUSE requests of the server's mount: a root folder holding one file, "volume", whose bytes
// are the plain volume of the image. Each session's user data is its VolumeFile.

#ifndef FUSE_USE_VERSION
#define FUSE_USE_VERSION 312
#endif
#include <fuse3/fuse_lowlevel.h>

namespace tarvos::vdisk {

// The largest read or write the kernel is asked to send in one request.
inline constexpr unsigned kLargestRequest = 1u << 20;

const fuse_lowlevel_ops& VolumeRequests();

}  // namespace tarvos::vdisk
