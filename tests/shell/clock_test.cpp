#include "shell/time_date.h"

#include <time.h>

#include <gtest/gtest.h>

namespace {

Shell::ClockReading FromLocalTime(const tm& t) {
  return {static_cast<std::uint16_t>(t.tm_year * 512 + (t.tm_mon + 1) * 32 + t.tm_mday),
          static_cast<std::uint16_t>(t.tm_hour * 60 + t.tm_min),
          static_cast<std::uint16_t>(t.tm_sec * 1000)};
}

// The clock the product reads: time() may come from a coarser clock that lags it by a tick, which
// would put the reading in the next second while "after" is still in the last one.
tm Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return local;
}

// Read between two readings of the system's local time, so a change of second (or day) between
// them is allowed for.
TEST(ClockReadTest, EncodesTheLocalDateAndTime) {
  const Shell::ClockReading before = FromLocalTime(Now());
  Shell::ClockReading reading{};
  Shell::ClockRead(reading);
  const Shell::ClockReading after = FromLocalTime(Now());

  EXPECT_TRUE(reading.day == before.day || reading.day == after.day);
  EXPECT_TRUE(reading.minute == before.minute || reading.minute == after.minute);
  if (reading.minute == before.minute && before.minute == after.minute) {
    EXPECT_GE(reading.millisecond, before.millisecond);
    EXPECT_LT(reading.millisecond, after.millisecond + 1000);
  }
  EXPECT_EQ(reading.millisecond % 10, 0) << "hundredths of a second, times ten";
}

}  // namespace
