#pragma once
// The listening side of the bank service: the socket of the account's session, one thread per
// connection, and the peer check that admits processes of the service's own account only.

#include "bank_service.h"
#include "bank_socket.h"

namespace tarvos::fpvendor {

class BankServer {
public:
    BankServer(bank_socket::Location location, BankService& service);

    // Serves until a quit request, or until the socket's name no longer leads to this service
    // (its folder was removed or another service took its place). 0 when it served or another
    // service of the session runs already; 1 when it could not listen.
    int Run();

private:
    bank_socket::Location location_;
    BankService& service_;
};

}  // namespace tarvos::fpvendor
