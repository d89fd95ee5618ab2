// A notification queue section as its account's processes may leave it: taking, moving and
// appending records must stay inside the memory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "channel/packet_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvos::channel;
    std::vector<std::byte> memory(kQueueSectionSize);
    std::memcpy(memory.data(), data, size < memory.size() ? size : memory.size());
    CPacketMsg section = CPacketMsg::Borrow(memory);
    CPacketMsg privateQueue = CPacketMsg::Owned(kPrivateQueueSize);
    if (size % 2 == 0) {
        section.MoveUnreadTo(privateQueue);
    } else {
        section.Append(PayloadOf(MakeSensorMessage(1, -1)));
        while (section.TakeOldest()) {
        }
    }
    return 0;
}
