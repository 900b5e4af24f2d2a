// What the program shows around every job, as the whole-program tests expect it byte for byte.
#pragma once

#include <string>

#include "support/run_program.h"

namespace ProgramScreens {

inline const std::string kBanner =
    "Quorvanel: Version 0.02a\r\n"
    "Copyright (c) 2026 the Quorvanel developers\r\n";
inline const std::string kPrompt = "\r\nQ)uit, G)enkey, E)ncrypt, or D)ecrypt? ";
inline const std::string& kStop = TestSupport::kStopped;

}  // namespace ProgramScreens
