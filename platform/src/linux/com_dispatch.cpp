/*
 * Helpers for late-bound objects: looking a name up in a member table, reading an integer from
 * call arguments, and a cookie-keyed set of event sinks that Fire calls in turn.
 */
#include <cstring>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/text.h"

namespace tarvos::platform::com {

HRESULT FindDispatchMember(std::span<const DispatchMember> members, std::u16string_view name,
                           DISPID* id) {
    if (id == nullptr) return E_POINTER;
    for (const DispatchMember& member : members) {
        // The first case-insensitive match wins, so a duplicate name resolves to the earlier
        // entry.
        if (EqualsIgnoringCase(member.name, name)) {
            *id = member.id;
            return S_OK;
        }
    }
    *id = -1;
    return DISP_E_UNKNOWNNAME;
}

bool ArgumentAsInteger(std::span<const Value> arguments, size_t index, int64_t& out) {
    if (index >= arguments.size()) return false;
    const Value& value = arguments[index];
    switch (value.type()) {
        case Value::Type::kInt32:
            out = value.AsInt32();
            return true;
        case Value::Type::kUInt32:
            out = value.AsUInt32();
            return true;
        // An 8-byte blob is read as a little-endian 64-bit integer: bytes 01 00 00 00 00 00 00 00
        // give 1, and eight FF bytes give -1.
        case Value::Type::kBlob: {
            const auto& bytes = value.AsBlob();
            if (bytes.size() != 8) return false;
            uint64_t bits = 0;
            for (size_t i = 0; i < 8; ++i)
                bits |= uint64_t(bytes[i]) << (8 * i);
            out = int64_t(bits);
            return true;
        }
        default:
            return false;
    }
}

HRESULT EventSinks::Advise(IDispatch* sink, uint32_t* cookie) {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    sink->AddRef();
    // The sink is AddRef'd and then attached, so the set owns a reference of its own, which is
    // released when Unadvise erases the entry.
    sinks_.emplace(nextCookie_, ComPtr<IDispatch>::Attach(sink));
    *cookie = nextCookie_++;
    return S_OK;
}

HRESULT EventSinks::Unadvise(uint32_t cookie) {
    // An unknown or already removed cookie gives CONNECT_E_NOCONNECTION.
    return sinks_.erase(cookie) == 1 ? S_OK : CONNECT_E_NOCONNECTION;
}

void EventSinks::Fire(DISPID event, std::span<const Value> arguments) {
    // The sinks are copied first so a sink that calls Advise or Unadvise during the event does not
    // disturb the iteration; each copy also keeps its sink alive for its call.
    std::vector<ComPtr<IDispatch>> sinks;
    sinks.reserve(sinks_.size());
    for (const auto& [cookie, sink] : sinks_)
        sinks.push_back(sink);
    for (const auto& sink : sinks)
        sink->Invoke(event, arguments, nullptr);
}

}  // namespace tarvos::platform::com
