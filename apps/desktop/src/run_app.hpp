#pragma once

namespace corvane {

// The program's entry: installs logging, configures the shell, runs the GUI event loop.
// Returns when the loop ends.
void run_app();

}  // namespace corvane
