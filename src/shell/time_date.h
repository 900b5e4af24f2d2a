// The local date and time of day.
#pragma once

#include <cstdint>

namespace Shell {

struct ClockReading {
  std::uint16_t day;          // (year - 1900) * 512 + month * 32 + day of month, kept to 16 bits
  std::uint16_t minute;       // hour * 60 + minute
  std::uint16_t millisecond;  // second * 1000 + hundredths * 10
};

void ClockRead(ClockReading& reading);

}  // namespace Shell
