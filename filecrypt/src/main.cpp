// FileCrypt.exe: encrypts or decrypts the files of a list (-e / -d "<list file>"), or decrypts and
// opens one encrypted file given by its path.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "file_crypt.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        return tarvos::filecrypt::RunFileCrypt(tarvos::filecrypt::EngineCommandLine(arguments));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FileCrypt: %s\n", error.what());
        return 1;
    }
}
