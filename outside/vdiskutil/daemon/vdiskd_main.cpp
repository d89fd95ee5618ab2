// tarvos-vdiskd: serves the plain volume of one Coffer image as the file "volume" of a FUSE mount.
//
//     tarvos-vdiskd <image> <mount folder>
//
// Standard input carries the 64-byte data key (a pipe from the disk library; never the command
// line or the environment). Standard output gets one line once the mount is up or has failed:
// "ready <pid>" (the process that serves it) or "error <code>" (a system error code). The server
// then leaves its session and runs until the mount is taken down.

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "unique_fd.h"
#include "volume_file.h"
#include "volume_requests.h"

namespace {

using tarvos::vdisk::UniqueFd;
using tarvos::vdisk::VolumeFile;

// Codes the library turns into its results.
constexpr int kErrorGeneral = 31;
constexpr int kErrorSharingViolation = 32;
constexpr int kErrorInvalidParameter = 87;

// Each keeps about 5 MiB (request buffer and huge-page sector buffers); more than 8 were no faster
// on two cores.
constexpr int kWorkerThreads = 8;

struct SessionDestroy {
    void operator()(fuse_session* session) const { fuse_session_destroy(session); }
};
using Session = std::unique_ptr<fuse_session, SessionDestroy>;

// The mount of a session, taken down when it goes.
class Mount {
public:
    explicit Mount(fuse_session* session) : session_(session) {}
    ~Mount() { fuse_session_unmount(session_); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

private:
    fuse_session* session_;
};

// The argument list libfuse copies into memory of its own when it parses it.
class ArgumentsFree {
public:
    explicit ArgumentsFree(fuse_args& arguments) : arguments_(arguments) {}
    ~ArgumentsFree() { fuse_opt_free_args(&arguments_); }
    ArgumentsFree(const ArgumentsFree&) = delete;
    ArgumentsFree& operator=(const ArgumentsFree&) = delete;

private:
    fuse_args& arguments_;
};

struct LoopConfigDestroy {
    void operator()(fuse_loop_config* config) const { fuse_loop_cfg_destroy(config); }
};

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
    // Whole sectors go between the disk and the server's buffers around the page cache when the
    // image's file system allows it.
    UniqueFd direct(::open(argv[1], O_RDWR | O_DIRECT | O_CLOEXEC));
    std::unique_ptr<VolumeFile> volume;
    try {
        volume = std::make_unique<VolumeFile>(image.get(), key, direct.valid() ? direct.get() : -1);
    } catch (const std::exception&) {
        OPENSSL_cleanse(key, sizeof key);
        return Fail(kErrorInvalidParameter);
    }
    OPENSSL_cleanse(key, sizeof key);

    std::string options = "fsname=tarvos-vdisk,subtype=tarvos-vdisk,max_read=" +
                          std::to_string(tarvos::vdisk::kLargestRequest);
    char program[] = "tarvos-vdiskd";
    char optionFlag[] = "-o";
    char* fuseArguments[] = {program, optionFlag, options.data(), nullptr};
    fuse_args arguments = FUSE_ARGS_INIT(3, fuseArguments);
    const ArgumentsFree argumentsFree(arguments);
    const Session session(fuse_session_new(&arguments, &tarvos::vdisk::VolumeRequests(),
                                           sizeof(fuse_lowlevel_ops), volume.get()));
    if (!session) return Fail(kErrorGeneral);
    if (fuse_session_mount(session.get(), argv[2]) != 0) return Fail(kErrorGeneral);
    const Mount mount(session.get());

    // The starter waits for its child; the server goes on in a grandchild of its own session.
    const pid_t child = ::fork();
    if (child < 0) return Fail(kErrorGeneral);
    if (child > 0) ::_exit(0);
    ::setsid();
    if (::chdir("/") != 0) {
        // The server uses no relative path; staying where it started does no harm.
    }
    fuse_set_signal_handlers(session.get());
    Report("ready " + std::to_string(::getpid()));
    DetachStandardStreams();

    // Workers stay once started: each keeps its request buffer, cipher contexts and sector
    // buffers, whose pages would otherwise be mapped and cleared again by the next one.
    const std::unique_ptr<fuse_loop_config, LoopConfigDestroy> loop(fuse_loop_cfg_create());
    fuse_loop_cfg_set_max_threads(loop.get(), kWorkerThreads);
    fuse_loop_cfg_set_idle_threads(loop.get(), kWorkerThreads);
    const int status = fuse_session_loop_mt(session.get(), loop.get());
    fuse_remove_signal_handlers(session.get());
    return status == 0 ? 0 : 1;
}
