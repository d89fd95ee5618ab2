#pragma once
// The service program: its command line (install, delete, start, stop, console test) and, without
// arguments, the service entry with its control handler.

#include <string>
#include <vector>

namespace tarvos::ticketsvc {

inline constexpr char16_t kServiceName[] = u"Qarnco Ticket Service";

// Runs the program with its arguments (argv[1] on); returns the process's exit code.
int RunServiceProgram(const std::vector<std::string>& arguments);

}  // namespace tarvos::ticketsvc
