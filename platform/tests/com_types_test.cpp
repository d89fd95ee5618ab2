// GUIDs, BSTRs, call values, per-thread initialisation and the default apartment.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/initialize.h"
#include "platform/com/value.h"

namespace com = tarvos::platform::com;

namespace {

// Exercises the COM-style layer: GUID text is parsed and formatted, BSTRs are allocated with a
// four-byte length prefix and held by an owning Bstr, call values are tagged by type, a per-thread
// initialisation count gates activation, and a queue apartment runs posted tasks on the thread
// that calls Run. Each test stands on its own. The initialisation test needs the test thread to
// start uninitialised, and it restores that state by pairing every successful CoInitializeEx with
// one CoUninitialize.
TEST(ComGuid, ParsesEverySpellingOfOneGuidToOneValue) {
    const com::Guid expected{
        0xB143F684, 0x2FC4, 0x401E, {0xA1, 0xA6, 0x74, 0x6D, 0x2A, 0xD4, 0xF3, 0xC9}};
    // Upper-case, lower-case and mixed-case spellings must all parse to the same value, so the
    // case of a hex digit never matters to parsing.
    for (const char* text :
         {"{B143F684-2FC4-401E-A1A6-746D2AD4F3C9}", "{b143f684-2fc4-401e-a1a6-746d2ad4f3c9}",
          "{B143F684-2FC4-401e-A1A6-746D2AD4F3C9}"}) {
        const auto parsed = com::ParseGuid(std::string_view(text));
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
    // Formatting yields the braced upper-case form, and that char16_t text parses back to the same
    // value.
    EXPECT_EQ(com::FormatGuid(expected), u"{B143F684-2FC4-401E-A1A6-746D2AD4F3C9}");
    EXPECT_EQ(com::ParseGuid(com::FormatGuid(expected)), expected);
    // SameGuidText compares the values the two texts stand for, so a difference in case alone is
    // equal while one changed digit is not.
    EXPECT_TRUE(com::SameGuidText(u"{B143F684-2FC4-401e-A1A6-746D2AD4F3C9}",
                                  u"{b143f684-2fc4-401E-a1a6-746d2ad4f3c9}"));
    EXPECT_FALSE(com::SameGuidText(u"{B143F684-2FC4-401E-A1A6-746D2AD4F3C9}",
                                   u"{B143F684-2FC4-401E-A1A6-746D2AD4F3C8}"));
}

TEST(ComGuid, RefusesMalformedText) {
    // Each rejected text has one fault: it is empty, has no braces, lacks the closing brace, has
    // trailing text, has a non-hex digit, has a hyphen shifted one place, uses a wrong separator,
    // or has a space in place of a digit.
    for (const char* text :
         {"", "B143F684-2FC4-401E-A1A6-746D2AD4F3C9", "{B143F684-2FC4-401E-A1A6-746D2AD4F3C9",
          "{B143F684-2FC4-401E-A1A6-746D2AD4F3C9}x", "{B143F684-2FC4-401E-A1A6-746D2AD4F3CG}",
          "{B143F6842-FC4-401E-A1A6-746D2AD4F3C9}", "{B143F684+2FC4-401E-A1A6-746D2AD4F3C9}",
          "{ 143F684-2FC4-401E-A1A6-746D2AD4F3C9}"}) {
        EXPECT_FALSE(com::ParseGuid(std::string_view(text))) << text;
    }
    // Two identical texts that do not parse still compare unequal, so SameGuidText needs both
    // sides to be valid GUIDs rather than matching characters.
    EXPECT_FALSE(com::SameGuidText(u"{nonsense}", u"{nonsense}"));
}

TEST(ComBstr, KeepsLengthPrefixTerminatorAndEmbeddedZeros) {
    // The literal holds three characters with a zero in the middle, plus its own terminator; the
    // explicit length 3 keeps that embedded zero inside the string.
    const char16_t text[] = u"a\0b";
    const com::BSTR withZero = com::SysAllocStringLen(text, 3);
    ASSERT_NE(withZero, nullptr);
    EXPECT_EQ(com::SysStringLen(withZero), 3u);
    // The byte length is twice the character count: 3 UTF-16 units give 6 bytes.
    EXPECT_EQ(com::SysStringByteLen(withZero), 6u);
    // The byte count is stored in the four bytes just before the first character, which is the
    // BSTR layout callers rely on.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(withZero) - 4), 6u);
    EXPECT_EQ(withZero[1], u'\0');
    // Index 3 is one past the length and holds the terminator that the allocator appends.
    EXPECT_EQ(withZero[3], u'\0');
    com::SysFreeString(withZero);

    // The source is copied up to its terminator; each of these five characters is one UTF-16 unit,
    // so the length is 5.
    const com::BSTR copied = com::SysAllocString(u"Grüße");
    EXPECT_EQ(com::SysStringLen(copied), 5u);
    EXPECT_EQ(std::u16string_view(copied), u"Grüße");
    com::SysFreeString(copied);

    // A null source together with a length allocates that many characters, all set to zero.
    const com::BSTR zeroed = com::SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(std::u16string_view(zeroed, 4), std::u16string_view(u"\0\0\0\0", 4));
    com::SysFreeString(zeroed);

    // An empty source yields a real allocation of length zero, which is not the same as a null
    // BSTR.
    const com::BSTR empty = com::SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(com::SysStringLen(empty), 0u);
    com::SysFreeString(empty);

    // A null source gives a null result, a null BSTR has length zero, and freeing null does
    // nothing.
    EXPECT_EQ(com::SysAllocString(nullptr), nullptr);
    EXPECT_EQ(com::SysStringLen(nullptr), 0u);
    com::SysFreeString(nullptr);
    // 0xFFFFFFFF characters would need twice that many bytes, more than the 32-bit prefix can
    // hold, so the allocation fails with null.
    EXPECT_EQ(com::SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr);
}

TEST(ComBstr, OwnerFreesMovesAndHandsOver) {
    // Bstr owns its BSTR. Moving leaves the source null, Detach hands out the raw pointer and
    // nulls the owner, and Attach takes ownership back so that the pointer is freed once.
    com::Bstr owner(u"hello");
    EXPECT_EQ(owner.view(), u"hello");
    com::Bstr moved = std::move(owner);
    EXPECT_TRUE(owner.IsNull());
    EXPECT_EQ(moved.length(), 5u);
    const com::BSTR raw = moved.Detach();
    EXPECT_TRUE(moved.IsNull());
    const com::Bstr again = com::Bstr::Attach(raw);
    EXPECT_EQ(again.view(), u"hello");
    // A default Bstr is null, yet its view is an empty string.
    EXPECT_EQ(com::Bstr().view(), u"");
}

TEST(ComValue, KeepsNullApartFromEmptyAndRefusesWrongTypes) {
    // FromBstr keeps a null BSTR as a null string, a state distinct from an allocated empty one.
    // The two compare unequal and convert back to a null and a non-null Bstr.
    const com::Value null = com::Value::FromBstr(nullptr);
    const com::Bstr emptyBstr(u"");
    const com::Value empty = com::Value::FromBstr(emptyBstr.get());
    EXPECT_TRUE(null.IsNullString());
    EXPECT_FALSE(empty.IsNullString());
    EXPECT_NE(null, empty);
    EXPECT_TRUE(null.ToBstr().IsNull());
    EXPECT_FALSE(empty.ToBstr().IsNull());
    // Read as text, a null string still gives an empty string.
    EXPECT_EQ(null.AsString(), u"");

    // Accessors check the stored type and throw std::invalid_argument for any other type, even for
    // a signed value read as unsigned.
    const com::Value number = com::Value::Int32(-5);
    EXPECT_THROW((void)number.AsUInt32(), std::invalid_argument);
    EXPECT_THROW((void)number.AsString(), std::invalid_argument);
    EXPECT_THROW((void)number.AsBlob(), std::invalid_argument);
    EXPECT_FALSE(number.IsNullString());

    using T = com::Value::Type;
    const std::vector<com::Value> values = {com::Value::Int32(1), com::Value::String(u"x")};
    // HasTypes needs the exact sequence, with the same count and the same type at each position,
    // so both order and length matter.
    EXPECT_TRUE(com::HasTypes(values, {T::kInt32, T::kString}));
    EXPECT_FALSE(com::HasTypes(values, {T::kString, T::kInt32}));
    EXPECT_FALSE(com::HasTypes(values, {T::kInt32}));
}

TEST(ComInitialize, CountsPerThreadAndGuardsActivation) {
    // Before CoInitializeEx runs on this thread, activation fails with CO_E_NOTINITIALIZED.
    com::RemoteObject object;
    EXPECT_EQ(com::CoCreateInstance(com::IID_IUnknown, com::CLSCTX_LOCAL_SERVER, com::IID_IUnknown,
                                    object),
              com::CO_E_NOTINITIALIZED);
    // The first call returns S_OK, a repeat in the same mode returns S_FALSE and raises the count,
    // and a call in the other mode returns RPC_E_CHANGED_MODE.
    EXPECT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
    EXPECT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_FALSE);
    EXPECT_EQ(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED), com::RPC_E_CHANGED_MODE);
    bool otherThread = true;
    // Initialisation is per thread, so a fresh thread sees none.
    std::thread([&] { otherThread = com::IsComInitialized(); }).join();
    EXPECT_FALSE(otherThread);
    // Two successful calls need two CoUninitialize calls; the refused mode change added nothing to
    // the count.
    com::CoUninitialize();
    EXPECT_TRUE(com::IsComInitialized());
    com::CoUninitialize();
    EXPECT_FALSE(com::IsComInitialized());
    com::CoUninitialize();  // one too many changes nothing
    // Once the count is back at zero, the thread may initialise in the other mode.
    EXPECT_EQ(com::CoInitializeEx(nullptr, com::COINIT_MULTITHREADED), com::S_OK);
    com::CoUninitialize();
}

TEST(ComApartment, RunsTasksInOrderOnItsThreadAndNestsLoops) {
    // Tasks are posted from another thread but must run on the thread that calls Run, in posting
    // order.
    com::QueueApartment apartment;
    std::vector<int> order;
    std::atomic<bool> otherThread{false};
    const auto runner = std::this_thread::get_id();
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) {
            // Each task records its index and flags any run off the Run thread. Only apartment
            // tasks touch order, so it needs no lock.
            apartment.Post([&, i] {
                order.push_back(i);
                if (std::this_thread::get_id() != runner) otherThread = true;
            });
        }
        // The fourth task posts another task and spins a nested RunUntil, which must run the inner
        // task, see done and return true; the value 10 records success and -10 a timeout.
        apartment.Post([&] {
            // A nested loop runs the tasks posted while it waits.
            bool done = false;
            apartment.Post([&] { done = true; });
            order.push_back(
                apartment.RunUntil([&] { return done; }, std::chrono::seconds(30)) ? 10 : -10);
            // Quit ends the outer Run, which lets the test thread go on to the join.
            apartment.Quit();
        });
    });
    apartment.Run();
    poster.join();
    // The three indexed tasks come first, then the result of the nested loop.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 10}));
    EXPECT_FALSE(otherThread);
}

}  // namespace
