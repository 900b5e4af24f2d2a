#include "program/main_program.h"
#include "shell/system.h"

int main(int argc, char** argv) {
  System::OpenStandardDescriptors();
  Quorvanel::MainProgram(argc, argv);
  System::EndProgram();
  return 0;
}
