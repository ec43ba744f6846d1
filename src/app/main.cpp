/*
 * Passes the command line to RunAgent and returns its result as exit status.
 */
#include "app/Agent.h"

int main(int argc, char* argv[]) {
    return kestrel::RunAgent(argc, argv);
}
