#pragma once
// One notification queue (named by its MonitorKey) as either end holds it: the queue's mutex,
// "has message" event and 4096-byte section, and a stop event of this process.
//
// The service only appends (AppendSensorMessage). The client runs a receiving thread that moves
// the section's records into a private 8192-byte queue under the queue's mutex and hands each to
// the callback outside every lock. Stopping works from inside the callback too (the thread is then
// left to end by itself after the callback returns); the thread keeps its transport alive until
// it ends.
//
// Ownership: the service makes the objects for the account of the key's process alone; the client
// makes them for its own account and refuses objects made by any account but its own or the
// system's.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "channel/channel_names.h"
#include "channel/packet_msg.h"
#include "channel/protect_pool.h"
#include "platform/kernel_objects.h"

namespace tarvos::channel {

// message type, value (low word), extra (low word), the context given at registration.
using NotificationCallback = void (*)(uint32_t type, uint32_t value, uint32_t extra,
                                      uint32_t context);

class CMessageTransport : public CProtectPoolElemet,
                          public std::enable_shared_from_this<CMessageTransport> {
    struct Objects {
        platform::Mutex mutex;
        platform::Event hasMessage;
        platform::Section section;
        platform::SectionView view;
        platform::Event stop;
    };

public:
    using KeyType = MonitorKey;

    // The service's end: the objects belong to the account that runs the key's process; null when
    // that process does not exist. Throws SystemError when an object cannot be made (one of that
    // name planted by a third account, for example).
    static std::shared_ptr<CMessageTransport> OpenForService(MonitorKey key);
    // The client's end. Throws SystemError when an object cannot be made or was made by another
    // account than this one's or the system's.
    static std::shared_ptr<CMessageTransport> OpenForClient(MonitorKey key);

    CMessageTransport(Objects objects, MonitorKey key);  // use the Open functions
    ~CMessageTransport() override;
    CMessageTransport(const CMessageTransport&) = delete;
    CMessageTransport& operator=(const CMessageTransport&) = delete;

    MonitorKey Key() const { return key_; }

    // Appends one record and signals the client; false when the stop event came first or the
    // mutex was not had within timeoutMs.
    bool AppendSensorMessage(uint32_t type, int32_t value,
                             uint32_t timeoutMs = platform::kInfinite);

    // Starts the receiving thread; true when one runs (a running one keeps its callback).
    bool StartReceiving(NotificationCallback callback, uint32_t context);
    // Stops it: at once from inside the callback, else after waiting for the thread to end.
    void StopReceiving();
    bool Receiving() const { return running_; }

private:
    static void ReceiveLoop(std::shared_ptr<CMessageTransport> self);
    // Moves the section's records into the private queue; false when the wait did not get the
    // mutex.
    bool DrainSection();
    void DeliverPrivateRecords();

    Objects objects_;
    MonitorKey key_;

    std::mutex queueLock_;
    std::optional<CPacketMsg> privateQueue_;

    std::mutex controlLock_;
    std::thread thread_;
    std::atomic<bool> running_ = false;
    NotificationCallback callback_ = nullptr;
    uint32_t context_ = 0;
};

}  // namespace tarvos::channel
