/*
 * Tests the global atom calls (add, find, get name, delete) against a fresh TempMachineRoot for
 * each test. The checks cover case-blind lookup that keeps the first spelling, sharing with a
 * forked child, one reference per add, "#n" integer atoms, and names rejected with
 * kErrorInvalidParameter.
 */
#include "platform/global_atoms.h"

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/win_error.h"
#include "testing/forked_child.h"
#include "testing/temp_machine_root.h"

namespace tarvos::platform {
namespace {

// root_ lives for the whole of each test, so every atom call in the test runs while it exists.
class GlobalAtoms : public ::testing::Test {
protected:
    testing::TempMachineRoot root_;
};

TEST_F(GlobalAtoms, NamesAreSharedWithOtherProcessesOfTheSessionIgnoringCase) {
    const Atom atom = GlobalAddAtom(u"{67BE4294-E89D-409c-BF91-3BC2D26F3D25}");
    // String atoms come at or above kFirstStringAtom, apart from integer atoms such as 123 below.
    ASSERT_GE(atom, kFirstStringAtom);
    EXPECT_EQ(GlobalFindAtom(u"{67be4294-e89d-409C-bf91-3bc2d26f3d25}"), atom);
    EXPECT_EQ(GlobalGetAtomName(atom), u"{67BE4294-E89D-409c-BF91-3BC2D26F3D25}");
    const Atom other = GlobalAddAtom(u"another");
    EXPECT_NE(other, atom);

    // "ANOTHER" matches "another" ignoring case, so the child should get the parent's number back;
    // the third add is new.
    const auto fromChild = testing::RunInChild([] {
        return std::vector<int64_t>{GlobalFindAtom(u"{67BE4294-E89D-409c-BF91-3BC2D26F3D25}"),
                                    GlobalAddAtom(u"ANOTHER"), GlobalAddAtom(u"child's")};
    });
    // The result must be present before at() indexes it.
    ASSERT_TRUE(fromChild);
    EXPECT_EQ(fromChild->at(0), atom);
    EXPECT_EQ(fromChild->at(1), other);
    // The child's atoms outlive it, as on Windows.
    EXPECT_EQ(GlobalFindAtom(u"child's"), fromChild->at(2));
}

TEST_F(GlobalAtoms, EachAddIsOneReferenceAndTheLastDeleteRemovesTheAtom) {
    const Atom atom = GlobalAddAtom(u"counted");
    // The second add, in other case, is a second reference to the same atom, so two deletes are
    // needed.
    ASSERT_EQ(GlobalAddAtom(u"Counted"), atom);
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    EXPECT_EQ(GlobalFindAtom(u"counted"), atom) << "one reference left";
    EXPECT_EQ(GlobalDeleteAtom(atom), 0);
    // Last error is cleared first so the check sees only what this call sets.
    SetLastError(0);
    EXPECT_EQ(GlobalFindAtom(u"counted"), 0);
    EXPECT_EQ(LastError(), uint32_t(kErrorFileNotFound));
    // A delete that succeeds returns 0; one with no reference left returns the atom itself.
    EXPECT_EQ(GlobalDeleteAtom(atom), atom) << "no reference left to give back";
    EXPECT_EQ(LastError(), uint32_t(kErrorInvalidHandle));
    EXPECT_FALSE(GlobalGetAtomName(atom));
    // Its number is free again.
    EXPECT_EQ(GlobalAddAtom(u"next"), atom);
}

TEST_F(GlobalAtoms, IntegerAtomsAndMalformedNames) {
    EXPECT_EQ(GlobalAddAtom(u"#123"), 123);
    EXPECT_EQ(GlobalFindAtom(u"#123"), 123);
    EXPECT_EQ(GlobalGetAtomName(123), u"#123");
    EXPECT_EQ(GlobalDeleteAtom(123), 0);
    // Rejected names are empty, "#0", "#49152", 256 characters, and a name containing a newline;
    // 255 characters is still accepted below.
    for (const std::u16string& name :
         {std::u16string(), std::u16string(u"#0"), std::u16string(u"#49152"),
          std::u16string(256, u'a'), std::u16string(u"two\nlines")}) {
        SetLastError(0);
        EXPECT_EQ(GlobalAddAtom(name), 0) << name.size();
        EXPECT_EQ(LastError(), uint32_t(kErrorInvalidParameter));
    }
    EXPECT_NE(GlobalAddAtom(std::u16string(255, u'a')), 0);
}

}  // namespace
}  // namespace tarvos::platform
