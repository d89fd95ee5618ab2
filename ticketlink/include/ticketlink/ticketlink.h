#pragma once
// TicketLink.dll: the client library of the ticket service. Every export is one exchange with the
// service over this process's own command channel.
//
// Ticket exports answer 0 for success and 1 for failure (no service, a failed exchange, or the
// service refusing). The sensor-connection exports and PRX_DoCommandOperation answer the service's
// reply (0 success, 87 an unknown monitor) or 1 when the service cannot be reached. A handle is
// passed in as two 32-bit words (low first) and handed out through a pointer to 64 bits.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PRX_API __attribute__((visibility("default")))

// Called on the monitor's receiving thread with (message type, value, extra, context).
typedef void (*PRX_NotificationCallback)(uint32_t type, uint32_t value, uint32_t extra,
                                         uint32_t context);

PRX_API uint32_t PRX_ApplyTicketToSelf(uint64_t* handle, uint32_t lifetimeMs);
PRX_API uint32_t PRX_ApplyTicketToProcess(uint32_t handleLow, uint32_t handleHigh,
                                          uint32_t processId, const char16_t* tag,
                                          uint32_t lifetimeMs);
PRX_API uint32_t PRX_ApplyTicketToSession(uint32_t handleLow, uint32_t handleHigh,
                                          uint32_t sessionId, const char16_t* tag,
                                          uint32_t lifetimeMs);
PRX_API uint32_t PRX_ApplyTicketToAccount(uint32_t handleLow, uint32_t handleHigh,
                                          const char16_t* accountName, const char16_t* tag,
                                          uint32_t lifetimeMs);
PRX_API uint32_t PRX_ApplyTicketToModule(uint32_t handleLow, uint32_t handleHigh,
                                         const char16_t* modulePath, const char16_t* tag,
                                         uint32_t lifetimeMs);
PRX_API uint32_t PRX_GetTicket(uint64_t* handle, const char16_t* tag, uint32_t lifetimeMs);
PRX_API uint32_t PRX_ReleaseTicket(uint32_t handleLow, uint32_t handleHigh);
PRX_API uint32_t PRX_SetTicketInfo(uint32_t handleLow, uint32_t handleHigh, const void* data,
                                   uint32_t size);
// *data receives a block of the ticket's data (free it with LocalFree), also an empty one when the
// service found no ticket.
PRX_API uint32_t PRX_GetTicketInfo(uint32_t handleLow, uint32_t handleHigh, void** data,
                                   uint32_t* size);

PRX_API uint32_t PRX_PnpRegisterMonitor(uint32_t monitorId, PRX_NotificationCallback callback,
                                        uint32_t context);
PRX_API uint32_t PRX_PnpUnregisterMonitor(uint32_t monitorId);
PRX_API uint32_t PRX_PnpConnect(uint32_t monitorId, uint32_t priority, uint32_t kind);
PRX_API uint32_t PRX_PnpDisconnect(uint32_t monitorId);
PRX_API uint32_t PRX_DoCommandOperation(uint32_t operation, const void* data, uint32_t size);

#ifdef __cplusplus
}
#endif
