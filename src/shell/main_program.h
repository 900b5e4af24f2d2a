// Start-up, banner and the menu loop.
#pragma once

namespace Quorvanel {

// Brings every module up in order, shows the banner and runs the menu until Q.
void MainProgram(int argc, char** argv);

}  // namespace Quorvanel
