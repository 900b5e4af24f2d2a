/*
 * Runs the menu program between the shell's descriptor set-up and its ending step.
 */
#include "program/main_program.h"
#include "shell/system.h"

int main(int argc, char** argv) {
  Shell::OpenStandardDescriptors();
  Quorvanel::MainProgram(argc, argv);
  Shell::EndProgram();
  return 0;
}
