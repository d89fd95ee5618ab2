// Stand-ins for the drive interface and settings libraries in the service's tests: they record
// every call, and the test sets what they answer. Built twice, under the two file names the service
// loads.

#include <cstdint>
#include <mutex>
#include <string>

#include "testing/call_record.h"

namespace {

// Shared by every exported function. The lock covers the call record and the writes in
// FakeDrive_Set, which replaces all four answers together. Each answer stays zero until the test
// sets it.
struct FakeState {
    std::mutex lock;
    tarvos::testing::CallRecord calls;
    // Written into the caller's out value by VIZUV_DiskCheckIsOpen.
    uint32_t isOpen = 0;
    char16_t letter = 0;
    // Returned by VIZUV_MediaRemove only.
    uint32_t mediaRemoveResult = 0;
    // Returned by each of the show, open, close and hide calls.
    uint32_t stepResult = 0;
};

// A function-local static, so it is built on first use, whichever export the loaded library sees
// called first.
FakeState& State() {
    static FakeState state;
    return state;
}

// Appends one line, built by each fake from its call's name and arguments, under the lock.
void Record(std::string call) {
    const std::lock_guard guard(State().lock);
    State().calls.Add(std::move(call));
}

}  // namespace

// C linkage and default visibility let the service find each fake by its plain name when it loads
// the library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// The four answers hold for every later call until the next FakeDrive_Set.
FAKE_EXPORT void FakeDrive_Set(uint32_t isOpen, char16_t letter, uint32_t mediaRemoveResult,
                               uint32_t stepResult) {
    const std::lock_guard guard(State().lock);
    State().isOpen = isOpen;
    State().letter = letter;
    State().mediaRemoveResult = mediaRemoveResult;
    State().stepResult = stepResult;
}

// The calls so far, one a line; the list is emptied.
FAKE_EXPORT size_t FakeDrive_TakeCalls(char* buffer, size_t size) {
    const std::lock_guard guard(State().lock);
    return State().calls.TakeInto(buffer, size);
}

#ifdef FAKE_DRIVE_INTERFACE
FAKE_EXPORT uint32_t VIZUV_DiskShow(int32_t disk, const void* parameters, int32_t flag) {
    // The parameters are read as 16 bytes of text. c_str() cuts the copy at the first zero byte,
    // so padding after the label never reaches the record.
    const char* label = static_cast<const char*>(parameters);
    Record("show " + std::to_string(disk) + " " + std::string(label, 16).c_str() + " " +
           std::to_string(flag));
    return State().stepResult;
}
FAKE_EXPORT uint32_t VIZUV_DiskOpen(int32_t disk, int32_t flag) {
    Record("open " + std::to_string(disk) + " " + std::to_string(flag));
    return State().stepResult;
}
FAKE_EXPORT uint32_t VIZUV_DiskClose(int32_t disk, int32_t flag) {
    Record("close " + std::to_string(disk) + " " + std::to_string(flag));
    return State().stepResult;
}
FAKE_EXPORT uint32_t VIZUV_DiskHide(int32_t disk, int32_t flag) {
    Record("hide " + std::to_string(disk) + " " + std::to_string(flag));
    return State().stepResult;
}
FAKE_EXPORT uint32_t VIZUV_DiskCheckIsOpen(int32_t disk, uint32_t* isOpen) {
    Record("check " + std::to_string(disk));
    *isOpen = State().isOpen;
    // The check itself always reports success. Only the out value varies.
    return 0;
}
FAKE_EXPORT char16_t VIZUV_QueryDriveLetter(int32_t disk) {
    Record("letter " + std::to_string(disk));
    return State().letter;
}
FAKE_EXPORT uint32_t VIZUV_MediaRemove(int32_t disk) {
    Record("remove " + std::to_string(disk));
    return State().mediaRemoveResult;
}
#else
// Built when FAKE_DRIVE_INTERFACE is not defined. It reads up to the terminating zero and narrows
// each UTF-16 unit to char by dropping its high byte, so only ASCII text is recorded faithfully.
// It always answers 0.
FAKE_EXPORT int32_t HT_WriteINIFileW(int32_t item, const char16_t* text) {
    std::string ascii;
    for (; *text != 0; ++text)
        ascii.push_back(char(*text));
    Record("setting " + std::to_string(item) + " '" + ascii + "'");
    return 0;
}
#endif
