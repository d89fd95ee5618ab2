#pragma once
// Long operations call PumpMessages() between chunks so that a user interface on the calling thread
// stays alive. Until a user interface registers its pump, this does nothing.

namespace tarvos::platform {

using MessagePumpFn = void (*)();

// Registers the pump for the calling thread (nullptr removes it).
void SetThreadMessagePump(MessagePumpFn pump);
void PumpMessages();

}  // namespace tarvos::platform
