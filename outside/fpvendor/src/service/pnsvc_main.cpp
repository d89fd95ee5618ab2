// PNSVC.exe: the fingerprint vendor's password bank service of one account and session. Started
// detached by SensorBankApi (or PNCtl) when none runs; serves until told to quit.

#include <signal.h>
#include <sys/stat.h>

#include <iostream>

#include "bank_server.h"
#include "platform/accounts.h"
#include "platform/known_folders.h"
#include "platform/win_path.h"
#include "private_file.h"

int main() {
    using namespace tarvos;
    ::umask(077);
    ::signal(SIGPIPE, SIG_IGN);
    try {
        const platform::Account account = platform::CurrentAccount();
        platform::EnsureProfile(account);
        const std::filesystem::path folder =
            platform::ToHostPath(platform::LocalAppDataFolder(account) + u"\\Qarnco Vinterra");
        fpvendor::BankService service{fpvendor::BankFiles(folder)};
        fpvendor::BankServer server(fpvendor::bank_socket::OwnLocation(), service);
        return server.Run();
    } catch (const std::exception& e) {
        std::cerr << "PNSVC: " << e.what() << "\n";
        return 1;
    }
}
