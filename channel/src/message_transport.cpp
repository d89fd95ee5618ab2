/*
 * Carries sensor messages through a named queue made of a mutex, a manual-reset "has message"
 * event and a mapped section that holds a CPacketMsg queue. The service creates the objects owned
 * by the monitored process's account, while a client opens or creates them and refuses any made by
 * another account. Senders append under the mutex and set the event. A receiving thread waits for
 * the event, moves the records under the mutex into a private in-process queue, resets the event,
 * and then passes each record to the callback outside the mutex.
 */
#include "channel/message_transport.h"

#include <vector>

#include "object_trust.h"
#include "platform/process.h"
#include "platform/win_error.h"
#include "private_event.h"

namespace tarvos::channel {
namespace {

using platform::kInfinite;
using platform::ObjectSecurity;
using platform::WaitStatus;

using platform::MutexHold;

void RefuseUnlessTrusted(const platform::WaitableObject& object) {
    if (!detail::MadeByTrustedAccount(object.OwnerAccountId())) {
        throw platform::SystemError(platform::kErrorAccessDenied,
                                    "notification queue made by another account");
    }
}

}  // namespace

std::shared_ptr<CMessageTransport> CMessageTransport::OpenForService(MonitorKey key) {
    const auto process = platform::ProcessById(int(key.processId));
    // Returns nullptr when the process cannot be found or the id is 0, before any object is made.
    if (!process || key.processId == 0) return nullptr;
    const ObjectSecurity security = ObjectSecurity::OwnedBy(process->uid);
    platform::Mutex mutex =
        platform::Mutex::Create(QueueObjectName(key, suffix::kQueueMutex), false, security);
    platform::Event hasMessage =
        platform::Event::Create(QueueObjectName(key, suffix::kQueueHasMessage),
                                platform::EventReset::kManual, false, security);
    platform::Section section = platform::Section::Create(
        QueueObjectName(key, suffix::kQueueSection), kQueueSectionSize, security);
    platform::SectionView view = section.Map();
    Objects objects{std::move(mutex), std::move(hasMessage), std::move(section), std::move(view),
                    detail::MakePrivateEvent(platform::EventReset::kManual)};
    return std::make_shared<CMessageTransport>(std::move(objects), key);
}

std::shared_ptr<CMessageTransport> CMessageTransport::OpenForClient(MonitorKey key) {
    platform::Mutex mutex =
        platform::Mutex::Create(QueueObjectName(key, suffix::kQueueMutex), false);
    RefuseUnlessTrusted(mutex);
    platform::Event hasMessage = platform::Event::Create(
        QueueObjectName(key, suffix::kQueueHasMessage), platform::EventReset::kManual, false);
    RefuseUnlessTrusted(hasMessage);
    platform::Section section =
        platform::Section::Create(QueueObjectName(key, suffix::kQueueSection), kQueueSectionSize);
    if (!detail::MadeByTrustedAccount(section.OwnerAccountId())) {
        throw platform::SystemError(platform::kErrorAccessDenied,
                                    "notification queue made by another account");
    }
    platform::SectionView view = section.Map();
    Objects objects{std::move(mutex), std::move(hasMessage), std::move(section), std::move(view),
                    detail::MakePrivateEvent(platform::EventReset::kManual)};
    return std::make_shared<CMessageTransport>(std::move(objects), key);
}

CMessageTransport::CMessageTransport(Objects objects, MonitorKey key)
    : objects_(std::move(objects)), key_(key) {
    if (objects_.view.size() < kQueueSectionSize) {
        throw platform::SystemError(platform::kErrorInvalidParameter,
                                    "notification queue section too small");
    }
    // Whoever makes the section first readies its header; under the mutex, as every other use.
    if (!objects_.section.AlreadyExisted()) {
        const platform::WaitResult result = platform::WaitOne(objects_.mutex, kInfinite);
        if (result.status != WaitStatus::kTimeout) {
            MutexHold hold(objects_.mutex);
            CPacketMsg::Borrow(objects_.view.bytes().first(kQueueSectionSize)).Initialize();
        }
    }
}

CMessageTransport::~CMessageTransport() {
    StopReceiving();
    // The receiving thread holds a reference to its transport, so a thread still here is this
    // one, ending after a callback stopped it.
    if (thread_.joinable()) thread_.detach();
}

bool CMessageTransport::AppendSensorMessage(uint32_t type, int32_t value, uint32_t timeoutMs) {
    const platform::WaitResult result =
        platform::WaitAny({&objects_.stop, &objects_.mutex}, timeoutMs);
    // The append goes ahead only when the wait ended on the mutex; a stop or a timeout returns
    // false. An abandoned mutex still counts as taken, and a half-written header it leaves is
    // caught when the queue loads it.
    if (result.index != 1 || result.status == WaitStatus::kTimeout) return false;
    MutexHold hold(objects_.mutex);
    CPacketMsg queue = CPacketMsg::Borrow(objects_.view.bytes().first(kQueueSectionSize));
    queue.Append(PayloadOf(MakeSensorMessage(type, value)));
    // The event is manual-reset and is reset only by a drain under this same mutex, so an append
    // made after a drain sets it again and is not missed.
    objects_.hasMessage.Set();
    return true;
}

bool CMessageTransport::StartReceiving(NotificationCallback callback, uint32_t context) {
    const std::lock_guard lock(controlLock_);
    if (thread_.joinable()) return true;
    if (callback == nullptr) return false;
    {
        const std::lock_guard queueLock(queueLock_);
        // The private queue is made once and kept across restarts, so records left in it after a
        // stop may be delivered after the next start.
        if (!privateQueue_) privateQueue_ = CPacketMsg::Owned(kPrivateQueueSize);
    }
    callback_ = callback;
    context_ = context;
    // Reset before the thread starts, otherwise the stop set by an earlier StopReceiving would end
    // the new loop at once.
    objects_.stop.Reset();
    running_ = true;
    try {
        // shared_from_this requires the transport to be owned by a shared_ptr, as both Open
        // functions make it, and the thread's copy keeps it alive until the loop returns.
        thread_ = std::thread(&CMessageTransport::ReceiveLoop, shared_from_this());
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void CMessageTransport::StopReceiving() {
    std::thread thread;
    {
        const std::lock_guard lock(controlLock_);
        running_ = false;
        objects_.stop.Set();
        // The thread is moved out under the lock and joined after it, so a concurrent start sees
        // no thread. A callback that calls this on the receiving thread detaches instead, because
        // joining its own thread would throw.
        thread = std::move(thread_);
    }
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void CMessageTransport::ReceiveLoop(std::shared_ptr<CMessageTransport> self) {
    try {
        for (;;) {
            const platform::WaitResult result =
                platform::WaitAny({&self->objects_.stop, &self->objects_.hasMessage}, kInfinite);
            if (result.index != 1 || result.status != WaitStatus::kSignaled) break;
            if (!self->DrainSection()) break;
            self->DeliverPrivateRecords();
        }
    } catch (...) {
        // The thread ends quietly; the client sees Receiving() turn false only through Stop.
    }
}

bool CMessageTransport::DrainSection() {
    const platform::WaitResult result =
        platform::WaitAny({&objects_.stop, &objects_.mutex}, kInfinite);
    if (result.index != 1 || result.status == WaitStatus::kTimeout) return false;
    MutexHold hold(objects_.mutex);
    CPacketMsg section = CPacketMsg::Borrow(objects_.view.bytes().first(kQueueSectionSize));
    {
        const std::lock_guard lock(queueLock_);
        section.MoveUnreadTo(*privateQueue_);
    }
    // The reset comes after the section is emptied and still under the mutex, so no append can
    // slip between the move and the reset.
    objects_.hasMessage.Reset();
    return true;
}

void CMessageTransport::DeliverPrivateRecords() {
    // running_ is checked before each record, so a stop ends delivery between callbacks. The queue
    // lock is held only while one record is taken, and the callback runs with no lock held.
    while (running_) {
        std::optional<std::vector<std::byte>> payload;
        {
            const std::lock_guard lock(queueLock_);
            payload = privateQueue_->TakeOldest();
        }
        if (!payload) return;
        const SensorMessage message = SensorMessageFrom(*payload);
        callback_(message.type, message.valueLow, message.extraLow, context_);
    }
}

}  // namespace tarvos::channel
