// Start-up, banner and the menu loop.
#pragma once

namespace Quorvanel {

// Brings every module up in order, shows the banner and runs the menu until Q (or until the input
// ends at the menu). With --help or --version as the only word it writes that text instead and
// ends the program, with status 1 when the text could not be written.
void MainProgram(int argc, char** argv);

}  // namespace Quorvanel
