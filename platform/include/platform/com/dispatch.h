#pragma once
// Late-bound calls into in-process objects (IDispatch) and the events an object fires back at its
// client (connection points).
//
// A dispatch call names its member by DISPID (GetIDOfName finds it by name, ignoring case) and
// carries its arguments in declaration order as Values. Integers narrower than 32 bits, and
// VARIANT_BOOL, travel as Int32, as a VARIANT coerced to VT_I4 would; a 64-bit argument as Blob of
// its 8 little-endian bytes. A member without a result leaves `result` alone.
//
// Events: the object's IConnectionPointContainer hands each advised sink (the client's IDispatch)
// every event of one event interface, as an Invoke with the event's DISPID.

#include <cstdint>
#include <map>
#include <span>
#include <string_view>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/com/value.h"

namespace tarvos::platform::com {

using DISPID = int32_t;

inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHresult(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHresult(0x80040202);

inline constexpr Guid IID_IConnectionPointContainer =
    MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");

struct IDispatch : IUnknown {
    // DISP_E_UNKNOWNNAME (and DISPID -1) for a name the object does not have.
    virtual HRESULT GetIDOfName(std::u16string_view name, DISPID* id) = 0;
    // DISP_E_MEMBERNOTFOUND, DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH when the call does not
    // fit a member; else the member's own outcome. result may be null when the caller wants none.
    virtual HRESULT Invoke(DISPID id, std::span<const Value> arguments, Value* result) = 0;

protected:
    ~IDispatch() = default;
};

struct IConnectionPointContainer : IUnknown {
    // Connects a sink to the event interface `eventIid`; the cookie is for Unadvise.
    // CONNECT_E_CANNOTCONNECT for an interface the object has no events of, E_POINTER for no sink.
    virtual HRESULT Advise(const Guid& eventIid, IDispatch* sink, uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that is not connected.
    virtual HRESULT Unadvise(const Guid& eventIid, uint32_t cookie) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// A member of an object's dispatch interface, for lookups by name.
struct DispatchMember {
    DISPID id;
    std::u16string_view name;
};

// The DISPID of `name` among `members` (compared ignoring case): S_OK or DISP_E_UNKNOWNNAME with
// *id -1.
HRESULT FindDispatchMember(std::span<const DispatchMember> members, std::u16string_view name,
                           DISPID* id);

// Reads argument `index` as an integer: an Int32 or UInt32 value, or a Blob of 8 bytes (a 64-bit
// integer). False when it has another type.
bool ArgumentAsInteger(std::span<const Value> arguments, size_t index, int64_t& out);

// The sinks connected to one event interface of an object, and firing events at them.
class EventSinks {
public:
    HRESULT Advise(IDispatch* sink, uint32_t* cookie);
    HRESULT Unadvise(uint32_t cookie);
    // Invokes the event on every sink connected when it starts (a sink may unadvise meanwhile);
    // a sink's failure does not keep the others from it.
    void Fire(DISPID event, std::span<const Value> arguments = {});
    size_t size() const { return sinks_.size(); }
    void Clear() { sinks_.clear(); }

private:
    std::map<uint32_t, ComPtr<IDispatch>> sinks_;
    uint32_t nextCookie_ = 1;
};

}  // namespace tarvos::platform::com
