// The clock of the test build of the program: the tests choose the start-up seed through
// QUORVANEL_TEST_SEED (a number from 0 to 65535), which becomes the reading's day field.
#include <cstdlib>

#include "shell/time_date.h"

namespace Shell {

void ClockRead(ClockReading& reading) {
  const char* seed = std::getenv("QUORVANEL_TEST_SEED");
  reading.day = seed != nullptr ? static_cast<std::uint16_t>(std::strtoul(seed, nullptr, 10)) : 1;
  reading.minute = 0;
  reading.millisecond = 0;
}

}  // namespace Shell
