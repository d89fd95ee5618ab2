#pragma once
// Making sure the ticket service runs now and starts at every boot.
//
// When systemd runs the machine and the suite's unit is installed, "systemctl enable --now" of the
// unit does both (the unit starts the service through the suite's service control manager at each
// boot). Otherwise the suite's manager starts the service when it is stopped or stopping and its
// registered start type turns from on demand to automatic (other start types are left alone).
//
// The machine setting "systemctl" names the systemctl program to use, or "none" for a machine
// without systemd; without it, systemctl is used when /run/systemd/system exists.

#include <string>
#include <vector>

namespace tarvos::setupwizard {

inline constexpr char16_t kTicketServiceName[] = u"Qarnco Ticket Service";
inline constexpr char kTicketServiceUnit[] = "tarvos-ticket.service";

// What was done, one line a step, for the log. Never throws.
std::vector<std::string> EnsureTicketService();

}  // namespace tarvos::setupwizard
