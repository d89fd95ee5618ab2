// A recording stand-in for the virtual-disk library in DriveMgr's tests, built under the name
// VDiskUtil.dll in a folder of its own.
//
// An image is a file: its size in bytes (64 bits, little-endian), the 16-byte key that opens it,
// then the files of its volume packed one after the other. A disk that holds an image shows its
// files unpacked in <TARVOS_FAKE_VDISK_VOLUMES>/trvPSDVDisk (disk 0) or trvPSDVDiskTemp
// (disk 1); removing the media packs them back into the image. Every call is recorded, with
// " [thread]" when it ran on another thread than the process's first.

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"
#include "platform/win_path.h"
#include "testing/call_record.h"
#include "vdiskutil/status.h"

namespace fs = std::filesystem;

namespace {

// Results the fake gives for a key that does not match the image, and for an image file it cannot
// read or write or a disk number outside 0..1.
constexpr int32_t kBadKey = 7003;
constexpr int32_t kFileError = 7001;
// Only 16-byte keys match; CreateDiskFile copies exactly this many bytes of key.
constexpr size_t kKeyLength = 16;
// Copied out for header request 3.
constexpr uint32_t kHeaderMagic = 0x46444D56;

// One of the two disk slots. An empty image means no media, open is set by DiskOpen and cleared by
// DiskClose, and letter is nonzero while the disk is shown.
struct Disk {
    std::string image;  // ANSI Windows path of the media, empty when none
    bool open = false;
    char16_t letter = 0;
};

// The fake's whole state, which every exported function locks for its full body.
struct FakeState {
    std::recursive_mutex lock;
    tarvos::testing::CallRecord calls;
    std::map<std::string, int32_t> forced;  // call name -> result, without effect
    std::array<Disk, 2> disks;
    // Letter each disk gets on DiskShow: E for disk 0 and F for disk 1 until SetLetter changes it.
    std::array<char16_t, 2> letters{u'E', u'F'};
    uint32_t lockable = 1;
    // Corrupts a file of disk 1's volume when it is opened for the given time.
    int corruptOnOpen = 0;
    // Counts DiskOpen calls on disk 1 since the last reset. When the count equals corruptOnOpen,
    // '!' is appended to corruptFile. Because the count is incremented before the comparison, 0
    // never matches.
    int disk1Opens = 0;
    std::string corruptFile;
};

// Built on first use, from whichever export runs first.
FakeState& State() {
    static FakeState state;
    return state;
}

// Two lowercase hex digits per byte; a null key gives empty text.
std::string Hex(const uint8_t* key, int32_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int32_t i = 0; key != nullptr && i < length; ++i) {
        out.push_back(kDigits[key[i] >> 4]);
        out.push_back(kDigits[key[i] & 15]);
    }
    return out;
}

void Record(std::string call) {
    // A call made on a thread whose id differs from the process id is marked.
    if (tarvos::platform::CurrentThreadId() != uint32_t(::getpid())) call += " [thread]";
    State().calls.Add(std::move(call));
}

// A forced call still appears in the record, because each caller runs Record before checking
// Forced, but it changes no disk state.
bool Forced(const std::string& name, int32_t& result) {
    const auto found = State().forced.find(name);
    if (found == State().forced.end()) return false;
    result = found->second;
    return true;
}

// ANSI Windows path, widened, then mapped to the host file system.
fs::path HostOf(const std::string& ansiPath) {
    return tarvos::platform::ToHostPath(tarvos::platform::AnsiToWide(ansiPath));
}

fs::path VolumeFolder(int32_t disk) {
    const char* folder = std::getenv("TARVOS_FAKE_VDISK_VOLUMES");
    return fs::path(folder != nullptr ? folder : "/nonexistent") /
           (disk == 0 ? "trvPSDVDisk" : "trvPSDVDiskTemp");
}

// In-memory image: the 8-byte size, the 16-byte key and the packed volume that follows them in the
// file.
struct Image {
    uint64_t size = 0;
    std::array<uint8_t, kKeyLength> key{};
    std::string files;  // packed volume
};

bool ReadImage(const fs::path& file, Image& image) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Files shorter than 24 bytes (8 + 16) are not images.
    if (bytes.size() < 8 + kKeyLength) return false;
    std::memcpy(&image.size, bytes.data(), 8);
    std::memcpy(image.key.data(), bytes.data() + 8, kKeyLength);
    image.files = bytes.substr(8 + kKeyLength);
    return true;
}

bool WriteImage(const fs::path& file, const Image& image) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&image.size), 8);
    out.write(reinterpret_cast<const char*>(image.key.data()), kKeyLength);
    out.write(image.files.data(), std::streamsize(image.files.size()));
    // True only if every write and the flush succeeded.
    return bool(out.flush());
}

void PutNumber(std::string& out, uint64_t value) {
    out.append(reinterpret_cast<const char*>(&value), 8);
}

uint64_t TakeNumber(const std::string& in, size_t& at) {
    uint64_t value = 0;
    std::memcpy(&value, in.data() + at, 8);
    at += 8;
    return value;
}

// Each entry is 'D' or 'F', an 8-byte name length, the path relative to the volume, an 8-byte data
// length (0 for folders), then the data. recursive_directory_iterator gives a folder before its
// contents, so Unpack can create parents first. Iteration stops at the first error.
std::string Pack(const fs::path& volume) {
    std::string packed;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(volume, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string relative = fs::relative(it->path(), volume).string();
        const bool folder = it->is_directory();
        packed.push_back(folder ? 'D' : 'F');
        PutNumber(packed, relative.size());
        packed += relative;
        std::string data;
        if (!folder) {
            std::ifstream in(it->path(), std::ios::binary);
            data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        PutNumber(packed, data.size());
        packed += data;
    }
    return packed;
}

// Wipes the volume folder first, so no files of an earlier image survive, then replays the entries
// in order.
void Unpack(const std::string& packed, const fs::path& volume) {
    std::error_code ec;
    fs::remove_all(volume, ec);
    fs::create_directories(volume);
    size_t at = 0;
    while (at < packed.size()) {
        const char kind = packed[at++];
        const size_t nameLength = TakeNumber(packed, at);
        const fs::path target = volume / packed.substr(at, nameLength);
        at += nameLength;
        const size_t dataLength = TakeNumber(packed, at);
        if (kind == 'D') {
            fs::create_directories(target);
        } else {
            std::ofstream(target, std::ios::binary) << packed.substr(at, dataLength);
        }
        at += dataLength;
    }
}

// Shared by DiskMount and MediaInsert, which differ only in the result for a slot that already
// holds media. The checks run in order: the slot, a readable image, then the key. The slot records
// the path only after unpacking.
int32_t Attach(int32_t disk, const char* path, const uint8_t* key, int32_t length,
               int32_t busyResult) {
    if (disk < 0 || disk > 1) return kFileError;
    Disk& d = State().disks[size_t(disk)];
    if (!d.image.empty()) return busyResult;
    Image image;
    if (!ReadImage(HostOf(path), image)) return kFileError;
    if (length != int32_t(kKeyLength) || std::memcmp(image.key.data(), key, kKeyLength) != 0) {
        return kBadKey;
    }
    Unpack(image.files, VolumeFolder(disk));
    d.image = path;
    return 0;
}

// Shared by DiskUnMount and MediaRemove. It packs the volume back into the image, keeping the
// image's size and key, then deletes the folder and clears the slot, which also drops open and
// letter. If the image can no longer be read, the volume's changes are lost but the slot is still
// cleared.
int32_t Detach(int32_t disk) {
    if (disk < 0 || disk > 1) return kFileError;
    Disk& d = State().disks[size_t(disk)];
    if (d.image.empty()) return VIZUV_NO_MEDIA;
    Image image;
    const fs::path file = HostOf(d.image);
    if (ReadImage(file, image)) {
        image.files = Pack(VolumeFolder(disk));
        WriteImage(file, image);
    }
    std::error_code ec;
    fs::remove_all(VolumeFolder(disk), ec);
    d = Disk{};
    return 0;
}

}  // namespace

// C linkage and default visibility, so dlsym finds the names unmangled.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// ---- control of the stand-in

FAKE_EXPORT void FakeVDisk_Reset() {
    // corruptFile is left as it is, but with corruptOnOpen at 0 it is never used.
    const std::lock_guard guard(State().lock);
    State().calls.Clear();
    State().forced.clear();
    State().disks = {};
    State().letters = {u'E', u'F'};
    State().lockable = 1;
    State().corruptOnOpen = 0;
    State().disk1Opens = 0;
}

// Makes a call (by its recorded name: "create", "mount", "show", ...) answer `result` and do
// nothing.
FAKE_EXPORT void FakeVDisk_Force(const char* call, int32_t result) {
    const std::lock_guard guard(State().lock);
    // Lasts until Reset; forcing the same name again replaces the result.
    State().forced[call] = result;
}

FAKE_EXPORT void FakeVDisk_SetLockable(uint32_t lockable) {
    const std::lock_guard guard(State().lock);
    State().lockable = lockable;
}

FAKE_EXPORT void FakeVDisk_SetLetter(int32_t disk, char16_t letter) {
    const std::lock_guard guard(State().lock);
    // Takes effect at that disk's next DiskShow.
    State().letters[size_t(disk)] = letter;
}

// A disk that already shows a letter (as after an open in another process).
FAKE_EXPORT void FakeVDisk_SetShown(int32_t disk, char16_t letter) {
    const std::lock_guard guard(State().lock);
    // Sets only the letter, so QueryDriveLetter reports a shown disk even when the slot holds no
    // media.
    State().disks[size_t(disk)].letter = letter;
}

FAKE_EXPORT void FakeVDisk_CorruptOnOpen(int openOfDisk1, const char* relativeFile) {
    const std::lock_guard guard(State().lock);
    State().corruptOnOpen = openOfDisk1;
    State().corruptFile = relativeFile;
}

// The calls so far, one a line; the list is emptied.
FAKE_EXPORT size_t FakeVDisk_TakeCalls(char* buffer, size_t size) {
    const std::lock_guard guard(State().lock);
    return State().calls.TakeInto(buffer, size);
}

// ---- the library's interface

FAKE_EXPORT int32_t VIZUV_CreateDiskFile(const char* path, uint32_t sizeMB, const uint8_t* key,
                                         int32_t length) {
    const std::lock_guard guard(State().lock);
    Record("create " + std::string(path) + " " + std::to_string(sizeMB) + " " + Hex(key, length) +
           " " + std::to_string(length));
    int32_t result = 0;
    if (Forced("create", result)) return result;
    Image image;
    // The new image holds no volume data; the size is sizeMB in bytes, for example 220 gives
    // 230686720. length only goes into the record.
    image.size = uint64_t(sizeMB) * 1024 * 1024;
    std::memcpy(image.key.data(), key, kKeyLength);
    return WriteImage(HostOf(path), image) ? 0 : kFileError;
}

FAKE_EXPORT int32_t VIZUV_DiskMount(int32_t disk, const char* path, const uint8_t* key,
                                    int32_t length, const char* label) {
    const std::lock_guard guard(State().lock);
    Record("mount " + std::to_string(disk) + " " + path + " " + Hex(key, length) + " " +
           std::to_string(length) + " " + label);
    int32_t result = 0;
    if (Forced("mount", result)) return result;
    return Attach(disk, path, key, length, VIZUV_ALREADY_MOUNTED);
}

FAKE_EXPORT int32_t VIZUV_MediaInsert(int32_t disk, const char* path, const uint8_t* key,
                                      int32_t length, const char* label) {
    const std::lock_guard guard(State().lock);
    Record("insert " + std::to_string(disk) + " " + path + " " + Hex(key, length) + " " +
           std::to_string(length) + " " + label);
    int32_t result = 0;
    if (Forced("insert", result)) return result;
    return Attach(disk, path, key, length, VIZUV_ALREADY_INSERTED);
}

FAKE_EXPORT int32_t VIZUV_ValidateDiskFile(const char* path, const uint8_t* key, int32_t length) {
    const std::lock_guard guard(State().lock);
    Record("validate " + std::string(path) + " " + Hex(key, length));
    int32_t result = 0;
    if (Forced("validate", result)) return result;
    Image image;
    if (!ReadImage(HostOf(path), image)) return kFileError;
    return length == int32_t(kKeyLength) && std::memcmp(image.key.data(), key, kKeyLength) == 0
               ? 0
               : kBadKey;
}

FAKE_EXPORT int32_t VIZUV_ReadDiskFileHeader(const char* path, int32_t request, void* out,
                                             uint32_t* value) {
    const std::lock_guard guard(State().lock);
    // *value is read for the record, so value must not be null.
    Record("header " + std::string(path) + " " + std::to_string(request) + " " +
           std::to_string(*value));
    int32_t result = 0;
    if (Forced("header", result)) return result;
    Image image;
    if (!ReadImage(HostOf(path), image)) return kFileError;
    // Request 2 writes the 8-byte size and request 3 the 4-byte magic; other requests succeed
    // without writing.
    if (request == 2) std::memcpy(out, &image.size, 8);
    if (request == 3) std::memcpy(out, &kHeaderMagic, 4);
    return 0;
}

FAKE_EXPORT int32_t VIZUV_DiskOpen(int32_t disk, int32_t flag) {
    const std::lock_guard guard(State().lock);
    Record("open " + std::to_string(disk) + " " + std::to_string(flag));
    int32_t result = 0;
    if (Forced("open", result)) return result;
    Disk& d = State().disks[size_t(disk)];
    if (d.image.empty()) return VIZUV_NO_MEDIA;
    d.open = true;
    if (disk == 1 && ++State().disk1Opens == State().corruptOnOpen) {
        // The '!' goes into the unpacked volume, so any later comparison or pack sees the changed
        // content.
        std::ofstream(VolumeFolder(1) / State().corruptFile, std::ios::app) << "!";
    }
    return 0;
}

FAKE_EXPORT int32_t VIZUV_DiskShow(int32_t disk, const void* label, int32_t flag) {
    const std::lock_guard guard(State().lock);
    Record("show " + std::to_string(disk) + " " + static_cast<const char*>(label) + " " +
           std::to_string(flag));
    int32_t result = 0;
    if (Forced("show", result)) return result;
    Disk& d = State().disks[size_t(disk)];
    if (d.image.empty()) return VIZUV_NO_MEDIA;
    // Needs media; the letter comes from letters, not from any earlier SetShown.
    d.letter = State().letters[size_t(disk)];
    return 0;
}

FAKE_EXPORT int32_t VIZUV_DiskHide(int32_t disk, int32_t flag) {
    const std::lock_guard guard(State().lock);
    Record("hide " + std::to_string(disk) + " " + std::to_string(flag));
    int32_t result = 0;
    if (Forced("hide", result)) return result;
    // Hiding needs no media and always clears the letter.
    State().disks[size_t(disk)].letter = 0;
    return 0;
}

FAKE_EXPORT int32_t VIZUV_DiskClose(int32_t disk, int32_t flag) {
    const std::lock_guard guard(State().lock);
    Record("close " + std::to_string(disk) + " " + std::to_string(flag));
    int32_t result = 0;
    if (Forced("close", result)) return result;
    Disk& d = State().disks[size_t(disk)];
    if (d.image.empty()) return VIZUV_NO_MEDIA;
    d.open = false;
    return 0;
}

FAKE_EXPORT int32_t VIZUV_DiskUnMount(int32_t disk) {
    const std::lock_guard guard(State().lock);
    Record("unmount " + std::to_string(disk));
    int32_t result = 0;
    if (Forced("unmount", result)) return result;
    return Detach(disk);
}

FAKE_EXPORT int32_t VIZUV_MediaRemove(int32_t disk) {
    const std::lock_guard guard(State().lock);
    Record("remove " + std::to_string(disk));
    int32_t result = 0;
    if (Forced("remove", result)) return result;
    return Detach(disk);
}

FAKE_EXPORT int32_t VIZUV_DiskCheckLockable(int32_t disk, uint32_t* lockable) {
    const std::lock_guard guard(State().lock);
    Record("lockable " + std::to_string(disk));
    int32_t result = 0;
    if (Forced("lockable", result)) return result;
    *lockable = State().lockable;
    return 0;
}

// Neither recorded nor forcible, so polling it leaves the call list unchanged.
FAKE_EXPORT int32_t VIZUV_DiskCheckIsOpen(int32_t disk, uint32_t* isOpen) {
    const std::lock_guard guard(State().lock);
    *isOpen = State().disks[size_t(disk)].open ? 1 : 0;
    return 0;
}

FAKE_EXPORT char16_t VIZUV_QueryDriveLetter(int32_t disk) {
    const std::lock_guard guard(State().lock);
    // Disks outside 0..1 answer 0, which IsDriveLetter rejects.
    return disk >= 0 && disk <= 1 ? State().disks[size_t(disk)].letter : 0;
}
