/*
 * Tests loading shared libraries through Module, looking up exported entries, and finding the
 * folder of the module that holds an address. Failures leave an empty Module and a Win32 code in
 * the thread's last error; each check first clears that error to kErrorSuccess so a stale code
 * cannot make it pass.
 */
#include "platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>

#include "platform/last_error.h"
#include "platform/win_error.h"
#include "testing/temp_machine_root.h"

namespace {

namespace fs = std::filesystem;
namespace p = tarvos::platform;

// Full path of the library used throughout, taken from the TARVOS_WINBIO_LIBRARY macro.
constexpr char kWinBio[] = TARVOS_WINBIO_LIBRARY;

// Its address lies in the test program itself, so ModuleFolder resolves it to the executable's
// folder.
int FunctionOfThisProgram() {
    return 0;
}

TEST(Module, LoadsByPathAndLooksUpEntries) {
    p::Module winbio = p::Module::Load(kWinBio);
    ASSERT_TRUE(winbio);
    EXPECT_NE(winbio.Entry("WinBioEnumBiometricUnits"), nullptr);
    EXPECT_NE(winbio.EntryAs<void(void*)>("WinBioFree"), nullptr);

    p::SetLastError(p::kErrorSuccess);
    EXPECT_EQ(winbio.Entry("WinBioNoSuchEntry"), nullptr);
    EXPECT_EQ(p::LastError(), p::kErrorProcNotFound);
    // A name the library uses inside but does not export is not an entry either.
    EXPECT_EQ(winbio.Entry("_ZN6tarvos8platform10LastErrorEv"), nullptr);

    // Moving empties the source, and Entry on the empty Module fails the same way as a missing
    // name.
    p::Module moved = std::move(winbio);
    EXPECT_FALSE(winbio);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved.Entry("WinBioFree"), nullptr);
    p::SetLastError(p::kErrorSuccess);
    EXPECT_EQ(winbio.Entry("WinBioFree"), nullptr);
    EXPECT_EQ(p::LastError(), p::kErrorProcNotFound);
}

TEST(Module, FailedLoadsAreEmptyWithTheWin32Code) {
    const tarvos::testing::TempMachineRoot root;
    const fs::path notLibrary = root.root() / "Text.dll";
    tarvos::testing::WriteFileBytes(notLibrary, "not a library");
    // A missing file, a bare name found nowhere and an empty path all give kErrorModNotFound; an
    // existing file that is not a library gives kErrorBadExeFormat.
    const struct {
        fs::path file;
        uint32_t error;
    } cases[] = {
        {root.root() / "Missing.dll", p::kErrorModNotFound},
        {"NoSuchLibraryAnywhere.dll", p::kErrorModNotFound},
        {fs::path(), p::kErrorModNotFound},
        {notLibrary, p::kErrorBadExeFormat},
    };
    for (const auto& c : cases) {
        p::SetLastError(p::kErrorSuccess);
        EXPECT_FALSE(p::Module::Load(c.file)) << c.file;
        EXPECT_EQ(p::LastError(), c.error) << c.file;
    }
}

// winbio.dll is not beside this test program: by its bare name it is found only while loaded.
TEST(Module, BareNameFindsTheLoadedModuleUntilItIsFreed) {
    const fs::path name = fs::path(kWinBio).filename();
    {
        const p::Module byPath = p::Module::Load(kWinBio);
        ASSERT_TRUE(byPath);
        const p::Module byName = p::Module::Load(name);
        ASSERT_TRUE(byName);
        EXPECT_EQ(byName.Entry("WinBioFree"), byPath.Entry("WinBioFree"));
    }
    // Both Modules above are gone, so the library is unloaded and its bare name no longer
    // resolves.
    EXPECT_FALSE(p::Module::Load(name));

    // KeepLoaded leaves the library in the process for the rest of the run, so the failed
    // bare-name load above depends on no earlier test having done the same.
    p::Module::Load(kWinBio).KeepLoaded();
    EXPECT_TRUE(p::Module::Load(name));
}

TEST(Module, FolderOfTheModuleHoldingAnAddress) {
    const fs::path product = fs::canonical(kWinBio).parent_path();
    EXPECT_EQ(p::ModuleFolder(&FunctionOfThisProgram),
              fs::canonical("/proc/self/exe").parent_path());

    const p::Module winbio = p::Module::Load(kWinBio);
    ASSERT_TRUE(winbio);
    EXPECT_EQ(p::ModuleFolder(winbio.Entry("WinBioFree")), product);
    // Resolved inside the platform's library: its own functions name the platform's folder, which
    // is why callers pass an address of their own.
    EXPECT_EQ(p::ModuleFolder(&p::LastError), product);

    // Heap memory belongs to no module, and neither does a null address.
    const auto heap = std::make_unique<int>(0);
    EXPECT_EQ(p::ModuleFolder(heap.get()), std::nullopt);
    EXPECT_EQ(p::ModuleFolder(static_cast<const void*>(nullptr)), std::nullopt);
}

}  // namespace
