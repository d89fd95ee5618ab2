/*
 * Runs one action per file. Each failure becomes a message naming its file and the next file is
 * still tried, while Ctrl-C ends the batch. DescribeCurrentFailure must be called inside a catch
 * block, because it rethrows the current exception to sort it by type.
 */
#include "file_batch.h"

#include <new>
#include <string>
#include <system_error>

#include "cipher_status.h"
#include "ciphercore/status.h"
#include "console_output.h"
#include "exit_codes.h"
#include "interrupt.h"
#include "platform/win_error.h"

namespace tarvos::cli {

std::string DescribeCurrentFailure() {
    try {
        throw;
    } catch (const CipherCoreError& e) {
        // A cancellation reported by CipherCore becomes Cancelled, so ForEachFile stops the whole
        // run instead of counting one failed file.
        if (e.status() == ZUZA_E_CANCELLED) throw Cancelled();
        return e.what();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::filesystem::filesystem_error& e) {
        return e.code().message();
    } catch (const std::bad_alloc&) {
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    }
}

int ForEachFile(const std::vector<std::filesystem::path>& files,
                const std::function<void(const std::filesystem::path&)>& action) {
    int exitStatus = kExitSuccess;
    for (const auto& file : files) {
        try {
            ThrowIfInterrupted();
            try {
                action(file);
            } catch (...) {
                PrintMessage(file.string() + ": " + DescribeCurrentFailure());
                exitStatus = kExitFailure;
            }
        } catch (const Cancelled&) {
            PrintMessage(file.string() + ": cancelled");
            return kExitCancelled;
        }
    }
    return exitStatus;
}

}  // namespace tarvos::cli
