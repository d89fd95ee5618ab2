#include "volume_requests.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "sector_buffer.h"
#include "volume_file.h"

namespace tarvos::vdisk {
namespace {

constexpr fuse_ino_t kVolumeInode = 2;
constexpr const char* kVolumeName = "volume";
// Nothing but this server changes the folder or the file.
constexpr double kCacheSeconds = 3600;
constexpr unsigned kBackgroundRequests = 32;

VolumeFile& Volume(fuse_req_t request) {
    return *static_cast<VolumeFile*>(fuse_req_userdata(request));
}

bool Attributes(fuse_ino_t inode, const VolumeFile& volume, struct stat& info) {
    info = {};
    info.st_ino = inode;
    info.st_uid = ::getuid();
    info.st_gid = ::getgid();
    if (inode == FUSE_ROOT_ID) {
        info.st_mode = S_IFDIR | 0700;
        info.st_nlink = 2;
        return true;
    }
    if (inode == kVolumeInode) {
        info.st_mode = S_IFREG | 0600;
        info.st_nlink = 1;
        info.st_size = off_t(volume.size());
        info.st_blksize = off_t(kSectorSize);
        info.st_blocks = blkcnt_t(volume.size() / 512);
        return true;
    }
    return false;
}

void Init(void*, fuse_conn_info* connection) {
    connection->max_write = kLargestRequest;
    connection->max_read = kLargestRequest;
    connection->max_readahead = kLargestRequest;
    // Requests are read whole into the worker's buffer. Spliced through a pipe, each write would
    // be copied once more out of the pipe, and the server spent more CPU per MiB that way.
    connection->want &= ~unsigned(FUSE_CAP_SPLICE_READ);
    // The loop device's reads ahead and the file system's write-back reach the server as
    // background requests; with direct writes to the image each one waits for the disk, so more
    // of them in flight keep the disk busy.
    connection->max_background = kBackgroundRequests;
    connection->congestion_threshold = kBackgroundRequests * 3 / 4;
}

void Destroy(void* volume) {
    static_cast<VolumeFile*>(volume)->Sync();
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    fuse_entry_param entry{};
    if (parent != FUSE_ROOT_ID || std::strcmp(name, kVolumeName) != 0 ||
        !Attributes(kVolumeInode, Volume(request), entry.attr)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    entry.ino = kVolumeInode;
    entry.attr_timeout = kCacheSeconds;
    entry.entry_timeout = kCacheSeconds;
    fuse_reply_entry(request, &entry);
}

void ReplyAttributes(fuse_req_t request, fuse_ino_t inode) {
    struct stat info {};
    if (!Attributes(inode, Volume(request), info)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_reply_attr(request, &info, kCacheSeconds);
}

void GetAttributes(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    ReplyAttributes(request, inode);
}

// The volume's size is fixed: a truncation to that very size is all that is taken. Owner, mode
// and times are the server's.
void SetAttributes(fuse_req_t request, fuse_ino_t inode, struct stat* wanted, int which,
                   fuse_file_info*) {
    constexpr int kFixed = FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID |
                           FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW |
                           FUSE_SET_ATTR_MTIME_NOW;
    if ((which & kFixed) != 0) {
        fuse_reply_err(request, ENOSYS);
        return;
    }
    if ((which & FUSE_SET_ATTR_SIZE) != 0 &&
        (inode != kVolumeInode || uint64_t(wanted->st_size) != Volume(request).size())) {
        fuse_reply_err(request, inode != kVolumeInode ? EISDIR : EPERM);
        return;
    }
    ReplyAttributes(request, inode);
}

void Open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
    if (inode != kVolumeInode) {
        fuse_reply_err(request, inode == FUSE_ROOT_ID ? EISDIR : ENOENT);
        return;
    }
    file->keep_cache = 1;
    fuse_reply_open(request, file);
}

void ReadFolder(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    if (inode != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    struct Entry {
        const char* name;
        fuse_ino_t inode;
        mode_t type;
    };
    const Entry entries[] = {{".", FUSE_ROOT_ID, S_IFDIR},
                             {"..", FUSE_ROOT_ID, S_IFDIR},
                             {kVolumeName, kVolumeInode, S_IFREG}};
    std::vector<char> reply(size);
    size_t used = 0;
    for (auto next = size_t(std::max<off_t>(offset, 0)); next < std::size(entries); ++next) {
        struct stat info {};
        info.st_ino = entries[next].inode;
        info.st_mode = entries[next].type;
        const size_t length = fuse_add_direntry(request, reply.data() + used, size - used,
                                                entries[next].name, &info, off_t(next + 1));
        if (length > size - used) break;
        used += length;
    }
    fuse_reply_buf(request, reply.data(), used);
}

// The reply is decrypted into a buffer the thread keeps, straight from the disk when the image
// takes direct reads.
void Read(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*) {
    thread_local SectorBuffer reply;
    std::span<uint8_t> buffer;
    try {
        buffer = reply.Get(size);
    } catch (const std::bad_alloc&) {
        fuse_reply_err(request, ENOMEM);
        return;
    }
    const long got = Volume(request).Read(buffer, uint64_t(offset));
    if (got < 0) {
        fuse_reply_err(request, int(-got));
        return;
    }
    fuse_reply_buf(request, reinterpret_cast<const char*>(buffer.data()), size_t(got));
}

void Write(fuse_req_t request, fuse_ino_t, const char* data, size_t size, off_t offset,
           fuse_file_info*) {
    const long done = Volume(request).Write(std::span(reinterpret_cast<const uint8_t*>(data), size),
                                            uint64_t(offset));
    if (done < 0) {
        fuse_reply_err(request, int(-done));
        return;
    }
    fuse_reply_write(request, size_t(done));
}

void Sync(fuse_req_t request, fuse_ino_t, int, fuse_file_info*) {
    fuse_reply_err(request, -Volume(request).Sync());
}

fuse_lowlevel_ops MakeRequests() {
    fuse_lowlevel_ops requests{};
    requests.init = Init;
    requests.destroy = Destroy;
    requests.lookup = Lookup;
    requests.getattr = GetAttributes;
    requests.setattr = SetAttributes;
    requests.open = Open;
    requests.readdir = ReadFolder;
    requests.read = Read;
    requests.write = Write;
    requests.fsync = Sync;
    return requests;
}

}  // namespace

const fuse_lowlevel_ops& VolumeRequests() {
    static const fuse_lowlevel_ops requests = MakeRequests();
    return requests;
}

}  // namespace tarvos::vdisk
