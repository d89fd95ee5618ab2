#include "platform/staged_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win_error.h"

namespace tarvos::platform {
namespace {

namespace fs = std::filesystem;

std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[8];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw SystemError(kErrorNotEnoughMemory, "no random bytes for a staging name");
    }
    std::string out;
    for (unsigned char b : bytes)
        out.push_back(kDigits[b % 36]);
    return out;
}

// Renames without ever replacing a file of that name.
void RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) ThrowErrno(errno, "rename to", to.string());
    // File systems without the flag: a hard link fails the same way when the name exists.
    if (::link(from.c_str(), to.c_str()) != 0) ThrowErrno(errno, "link to", to.string());
    ::unlink(from.c_str());
}

}  // namespace

StagedFile::StagedFile(const fs::path& destination) : destination_(destination) {
    if (FileExists(destination_)) {
        throw SystemError(kErrorFileExists, "exists: " + destination_.string());
    }
    const fs::path folder = destination_.has_parent_path() ? destination_.parent_path() : ".";
    std::string prefix(".");
    prefix += destination_.filename().string();
    prefix += ".partial-";
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix;
        name += RandomSuffix();
        staging_ = folder / name;
        try {
            file_ = File::Open(staging_, Access::kReadWrite, kShareNone, Creation::kCreateNew);
            return;
        } catch (const SystemError& e) {
            if (e.code() != kErrorFileExists || attempt > 8) throw;
        }
    }
}

StagedFile::~StagedFile() {
    if (!done_) Discard();
}

void StagedFile::Publish() {
    file_.SyncData();
    try {
        // A close that reports an error leaves the data in doubt, so the file is not published.
        if (!file_.Close()) ThrowErrno(errno, "close", staging_.string());
        RenameNoReplace(staging_, destination_);
    } catch (...) {
        Discard();
        throw;
    }
    done_ = true;
}

void StagedFile::Discard() {
    file_.Close();
    DeleteFile(staging_);
    done_ = true;
}

}  // namespace tarvos::platform
