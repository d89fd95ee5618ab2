// Dispatch member lookup, integer arguments and the event sinks of a connection point.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/dispatch.h"

namespace com = tarvos::platform::com;

namespace {

// A sink that records the events it gets; it may unadvise itself (or another) on an event.
class RecordingSink final : public com::SingleInterfaceObject<com::IDispatch, com::IID_IDispatch> {
public:
    // Keeps a reference to the caller's log rather than a copy, so every sink writes into one
    // shared vector and the log must outlive the sink.
    explicit RecordingSink(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name)) {}
    // Always reports an unknown name with id -1: events reach this sink only by DISPID, so lookup
    // by name is never needed.
    com::HRESULT GetIDOfName(std::u16string_view, com::DISPID* id) override {
        *id = -1;
        return com::DISP_E_UNKNOWNNAME;
    }
    com::HRESULT Invoke(com::DISPID id, std::span<const com::Value> arguments,
                        com::Value*) override {
        // Records each call as "name:id/argument count". For example, DISPID 3 with two arguments
        // on sink "a" gives "a:3/2".
        log_.push_back(name_ + ":" + std::to_string(id) + "/" + std::to_string(arguments.size()));
        // The hook runs after logging, so an Unadvise it makes happens in the middle of a Fire
        // that is still visiting the other sinks.
        if (onEvent) onEvent();
        return com::E_FAIL;  // a failing sink must not keep the others from the event
    }
    // Empty unless a test sets it; the test sets it to null again before the next Fire.
    std::function<void()> onEvent;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

TEST(ComDispatch, MembersAreFoundByNameIgnoringCase) {
    // Lookup ignores case only. "Initialize" differs from the table's "Initilize" by a letter, so
    // the case below expects it to fail.
    const com::DispatchMember members[] = {{1, u"OpenPSD"}, {11, u"Initilize"}};
    struct Case {
        std::u16string_view name;
        com::HRESULT hr;
        com::DISPID id;
    };
    const Case cases[] = {{u"OpenPSD", com::S_OK, 1},
                          {u"openpsd", com::S_OK, 1},
                          {u"INITILIZE", com::S_OK, 11},
                          {u"Initialize", com::DISP_E_UNKNOWNNAME, -1},
                          {u"", com::DISP_E_UNKNOWNNAME, -1}};
    for (const Case& c : cases) {
        // Starts at 99 so the failing cases show that FindDispatchMember writes -1 rather than
        // leaving the old value.
        com::DISPID id = 99;
        EXPECT_EQ(com::FindDispatchMember(members, c.name, &id), c.hr);
        EXPECT_EQ(id, c.id);
    }
    EXPECT_EQ(com::FindDispatchMember(members, u"OpenPSD", nullptr), com::E_POINTER);
}

TEST(ComDispatch, IntegerArgumentsOfEveryWidth) {
    const std::vector<com::Value> arguments = {
        com::Value::Int32(-5), com::Value::UInt32(0xFFFFFFFF),
        com::Value::Blob({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        com::Value::Blob({1, 2, 3}), com::Value::String(u"7")};
    int64_t out = 0;
    ASSERT_TRUE(com::ArgumentAsInteger(arguments, 0, out));
    EXPECT_EQ(out, -5);
    ASSERT_TRUE(com::ArgumentAsInteger(arguments, 1, out));
    // UInt32 is widened without its sign, so 0xFFFFFFFF stays 4294967295 and does not become -1.
    EXPECT_EQ(out, 0xFFFFFFFFll);
    ASSERT_TRUE(com::ArgumentAsInteger(arguments, 2, out));
    // The eight-byte blob is read as a signed 64-bit integer with its first byte lowest. 0xFE
    // followed by seven 0xFF bytes is -2.
    EXPECT_EQ(out, -2);
    // A three-byte blob is refused, and so is the string "7", which is not parsed as a number.
    EXPECT_FALSE(com::ArgumentAsInteger(arguments, 3, out));
    EXPECT_FALSE(com::ArgumentAsInteger(arguments, 4, out));
    // Index 5 is one past the five arguments; this expects false rather than a read beyond the
    // end.
    EXPECT_FALSE(com::ArgumentAsInteger(arguments, 5, out));
}

TEST(ComDispatch, EventsReachEverySinkConnectedWhenTheyFire) {
    std::vector<std::string> log;
    com::EventSinks sinks;
    auto first = com::MakeObject<RecordingSink>(log, "a");
    auto second = com::MakeObject<RecordingSink>(log, "b");
    uint32_t cookieA = 0, cookieB = 0;
    ASSERT_EQ(sinks.Advise(first.get(), &cookieA), com::S_OK);
    ASSERT_EQ(sinks.Advise(second.get(), &cookieB), com::S_OK);
    EXPECT_NE(cookieA, cookieB);
    EXPECT_EQ(sinks.Advise(nullptr, &cookieA), com::E_POINTER);

    // The first sink disconnects the second while the event is under way: the second still gets
    // this event, and no later one.
    first->onEvent = [&] { sinks.Unadvise(cookieB); };
    const com::Value arguments[] = {com::Value::Int32(3), com::Value::Int32(4)};
    // Sink a unadvises b during this event, yet b is still expected to log "b:3/2". Sink a's
    // E_FAIL does not stop the delivery to b either.
    sinks.Fire(3, arguments);
    first->onEvent = nullptr;
    // Without arguments the count is 0; only a remains, so the log gains "a:6/0" alone.
    sinks.Fire(6);
    EXPECT_EQ(log, (std::vector<std::string>{"a:3/2", "b:3/2", "a:6/0"}));
    // Sink b's cookie was already removed during the first Fire, so a second Unadvise finds no
    // connection.
    EXPECT_EQ(sinks.Unadvise(cookieB), com::CONNECT_E_NOCONNECTION);
    EXPECT_EQ(sinks.Unadvise(cookieA), com::S_OK);
    EXPECT_EQ(sinks.size(), 0u);
}

}  // namespace
