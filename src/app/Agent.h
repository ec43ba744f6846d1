#pragma once

namespace kestrel {

// The composition root: reads the command line, builds the agent in the installation's
// start-up order and runs the event loop. Returns the process's exit code.
int RunAgent(int argc, char* argv[]);

} // namespace kestrel
