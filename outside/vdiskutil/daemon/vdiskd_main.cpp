// tarvos-vdiskd: serves the plain volume of one Coffer image as the file "volume" of a FUSE mount.
//
//     tarvos-vdiskd <image> <mount folder>
//
// Standard input carries the 64-byte data key (a pipe from the disk library; never the command
// line or the environment). Standard output gets one line once the mount is up or has failed:
// "ready <pid>" (the process that serves it) or "error <code>" (a system error code). The server
// then leaves its session and runs until the mount is taken down.

#define FUSE_USE_VERSION 312
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "unique_fd.h"
#include "volume_file.h"

namespace {

using tarvos::vdisk::UniqueFd;
using tarvos::vdisk::VolumeFile;

constexpr const char* kVolumeName = "/volume";
constexpr unsigned kLargestRequest = 1u << 20;

// Codes the library turns into its results.
constexpr int kErrorGeneral = 31;
constexpr int kErrorSharingViolation = 32;
constexpr int kErrorInvalidParameter = 87;

VolumeFile* gVolume = nullptr;

VolumeFile& Volume() {
    return *gVolume;
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
    connection->max_write = kLargestRequest;
    connection->max_read = kLargestRequest;
    connection->max_readahead = kLargestRequest;
    config->direct_io = 0;
    config->kernel_cache = 1;
    config->attr_timeout = 3600;
    config->entry_timeout = 3600;
    return nullptr;
}

int GetAttributes(const char* path, struct stat* info, fuse_file_info*) {
    std::memset(info, 0, sizeof *info);
    info->st_uid = ::getuid();
    info->st_gid = ::getgid();
    if (std::strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0700;
        info->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kVolumeName) == 0) {
        info->st_mode = S_IFREG | 0600;
        info->st_nlink = 1;
        info->st_size = off_t(Volume().size());
        info->st_blksize = 4096;
        info->st_blocks = blkcnt_t(Volume().size() / 512);
        return 0;
    }
    return -ENOENT;
}

int ReadFolder(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    const auto none = fuse_fill_dir_flags(0);
    fill(buffer, ".", nullptr, 0, none);
    fill(buffer, "..", nullptr, 0, none);
    fill(buffer, kVolumeName + 1, nullptr, 0, none);
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    if (std::strcmp(path, kVolumeName) != 0) return -ENOENT;
    file->keep_cache = 1;
    return 0;
}

// Reads into a sector-aligned buffer of its own, which the volume fills straight from the disk;
// libfuse frees the buffer and its vector with free().
int ReadBuffer(const char*, fuse_bufvec** result, size_t size, off_t offset, fuse_file_info*) {
    void* memory = nullptr;
    if (::posix_memalign(&memory, tarvos::vdisk::kSectorSize, std::max<size_t>(size, 1)) != 0) {
        return -ENOMEM;
    }
    const long got =
        Volume().Read(std::span(static_cast<uint8_t*>(memory), size), uint64_t(offset));
    auto* vector = static_cast<fuse_bufvec*>(std::malloc(sizeof(fuse_bufvec)));
    if (got < 0 || vector == nullptr) {
        std::free(memory);
        std::free(vector);
        return got < 0 ? int(got) : -ENOMEM;
    }
    *vector = FUSE_BUFVEC_INIT(size_t(got));
    vector->buf[0].mem = memory;
    *result = vector;
    return 0;
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
    return int(Volume().Write(std::span(reinterpret_cast<const uint8_t*>(buffer), size),
                              uint64_t(offset)));
}

int Truncate(const char* path, off_t size, fuse_file_info*) {
    if (std::strcmp(path, kVolumeName) != 0) return -ENOENT;
    return uint64_t(size) == Volume().size() ? 0 : -EPERM;
}

int Sync(const char*, int, fuse_file_info*) {
    return Volume().Sync();
}

void Destroy(void*) {
    Volume().Sync();
}

bool ReadKey(uint8_t (&key)[tarvos::vdisk::kXtsKeySize]) {
    size_t have = 0;
    while (have < sizeof key) {
        const ssize_t got = ::read(STDIN_FILENO, key + have, sizeof key - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        have += size_t(got);
    }
    return true;
}

void Report(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
}

void DetachStandardStreams() {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}

int Fail(int code) {
    Report("error " + std::to_string(code));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail(kErrorInvalidParameter);
    uint8_t key[tarvos::vdisk::kXtsKeySize];
    const bool gotKey = ReadKey(key);
    {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::close(null);
        }
    }
    if (!gotKey) return Fail(kErrorInvalidParameter);

    UniqueFd image(::open(argv[1], O_RDWR | O_CLOEXEC));
    if (!image.valid()) {
        OPENSSL_cleanse(key, sizeof key);
        return Fail(errno == ENOENT ? 2 : errno == EACCES ? 5 : kErrorGeneral);
    }
    // One server per image: a second one on the same file is refused.
    if (::flock(image.get(), LOCK_EX | LOCK_NB) != 0) {
        OPENSSL_cleanse(key, sizeof key);
        return Fail(kErrorSharingViolation);
    }
    // Reads of whole sectors go around the page cache when the image's file system allows it.
    UniqueFd direct(::open(argv[1], O_RDONLY | O_DIRECT | O_CLOEXEC));
    std::unique_ptr<VolumeFile> volume;
    try {
        volume = std::make_unique<VolumeFile>(image.get(), key, direct.valid() ? direct.get() : -1);
    } catch (const std::exception&) {
        OPENSSL_cleanse(key, sizeof key);
        return Fail(kErrorInvalidParameter);
    }
    OPENSSL_cleanse(key, sizeof key);
    gVolume = volume.get();

    fuse_operations operations{};
    operations.init = Init;
    operations.getattr = GetAttributes;
    operations.readdir = ReadFolder;
    operations.open = Open;
    operations.read_buf = ReadBuffer;
    operations.write = Write;
    operations.truncate = Truncate;
    operations.fsync = Sync;
    operations.destroy = Destroy;

    std::string options =
        "fsname=tarvos-vdisk,subtype=tarvos-vdisk,max_read=" + std::to_string(kLargestRequest);
    char program[] = "tarvos-vdiskd";
    char optionFlag[] = "-o";
    char* fuseArguments[] = {program, optionFlag, options.data(), nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, fuseArguments);
    fuse* server = fuse_new(&arguments, &operations, sizeof operations, nullptr);
    if (server == nullptr) return Fail(kErrorGeneral);
    if (fuse_mount(server, argv[2]) != 0) {
        fuse_destroy(server);
        return Fail(kErrorGeneral);
    }

    // The starter waits for its child; the server goes on in a grandchild of its own session.
    const pid_t child = ::fork();
    if (child < 0) {
        fuse_unmount(server);
        fuse_destroy(server);
        return Fail(kErrorGeneral);
    }
    if (child > 0) ::_exit(0);
    ::setsid();
    if (::chdir("/") != 0) {
        // The server uses no relative path; staying where it started does no harm.
    }
    fuse_session* session = fuse_get_session(server);
    fuse_set_signal_handlers(session);
    Report("ready " + std::to_string(::getpid()));
    DetachStandardStreams();

    fuse_loop_config* loop = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(loop, 16);
    fuse_loop_cfg_set_idle_threads(loop, 4);
    const int status = fuse_loop_mt(server, loop);
    fuse_loop_cfg_destroy(loop);
    fuse_remove_signal_handlers(session);
    fuse_unmount(server);
    fuse_destroy(server);
    gVolume = nullptr;
    volume.reset();
    return status == 0 ? 0 : 1;
}
