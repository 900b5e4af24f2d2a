/*
 * Packs the local wall-clock time into three 16-bit fields: date, minute of the day, and
 * milliseconds within that minute.
 */
#include <time.h>

#include "shell/time_date.h"

namespace Shell {

void ClockRead(ClockReading& reading) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const int hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  // Years count from 1900: 1 February 2024 gives 124 * 512 + 2 * 32 + 1 = 63553.
  reading.day = static_cast<std::uint16_t>(local.tm_year * 512 + (local.tm_mon + 1) * 32 + local.tm_mday);
  reading.minute = static_cast<std::uint16_t>(local.tm_hour * 60 + local.tm_min);
  reading.millisecond = static_cast<std::uint16_t>(local.tm_sec * 1000 + hundredths * 10);
}

}  // namespace Shell
