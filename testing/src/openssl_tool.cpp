/*
 * Runs the openssl command-line tool as a reference for cipher and digest tests. The input bytes
 * are written to a temporary file, the shell feeds that file to openssl's standard input, and its
 * standard output comes back as bytes. OpensslCipher and OpensslDigest only build the argument
 * strings.
 */
#include "testing/openssl_tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace tarvos::testing {

// Lowercase, two digits per byte: for example, {0x0a, 0xff} gives "0aff".
std::string ToHex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::vector<uint8_t> RunOpenssl(const std::string& arguments, const std::vector<uint8_t>& input) {
    char inputPath[] = "/tmp/tarvos-openssl-XXXXXX";
    const int fd = ::mkstemp(inputPath);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // Empty input leaves the file empty, so openssl reads nothing.
    if (!input.empty() && ::write(fd, input.data(), input.size()) != ssize_t(input.size())) {
        ::close(fd);
        throw std::runtime_error("cannot write openssl input");
    }
    ::close(fd);
    // popen runs this through the shell, so arguments are split on spaces exactly as written.
    const std::string command = "openssl " + arguments + " < " + inputPath;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run openssl");
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    // pclose returns the wait status, so both a nonzero exit and a signal count as failure. The
    // input file is removed before that check.
    const int rc = ::pclose(pipe);
    ::unlink(inputPath);
    if (rc != 0) throw std::runtime_error("openssl failed: " + command);
    return out;
}

std::vector<uint8_t> OpensslCipher(const std::string& cipher, const std::vector<uint8_t>& key,
                                   const std::vector<uint8_t>& iv,
                                   const std::vector<uint8_t>& input, bool encrypt) {
    // -nopad requires the input to be a whole number of cipher blocks. -K and -iv take the raw key
    // and IV in hex, so no key is derived from a password.
    return RunOpenssl("enc -" + cipher + (encrypt ? "" : " -d") + " -nopad -K " + ToHex(key) +
                          " -iv " + ToHex(iv),
                      input);
}

std::vector<uint8_t> OpensslDigest(const std::string& digest, const std::vector<uint8_t>& input) {
    return RunOpenssl("dgst -" + digest + " -binary", input);
}

}  // namespace tarvos::testing
