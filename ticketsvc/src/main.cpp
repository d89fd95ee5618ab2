/*
 * Hands every argument after the program name to the service program.
 */
#include <string>
#include <vector>

#include "service_program.h"

int main(int argc, char** argv) {
    return tarvos::ticketsvc::RunServiceProgram(std::vector<std::string>(argv + 1, argv + argc));
}
