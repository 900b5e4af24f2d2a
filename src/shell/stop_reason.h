// Why a run fails, for whoever reads its standard error (a script, a log): one line in the usual
// form, "quorvanel: " and the reason, written by the stop just before the termination notice. The
// screen keeps its own texts; this line adds what they leave out (which file, the system's reason,
// which signal).
//
// The latest reason given counts. A caller that recovers from a failure (a question asked again)
// clears it, so that a later stop for another cause does not report a failure already dealt with.
// Set and clear from the main thread; the texts are copied, so they may go right after the call.
#pragma once

#include <cstddef>
#include <string_view>

namespace Shell {

inline constexpr std::size_t kMaxStopReason = 512;

// The reason as it stands ("the input ended in the middle of E"), cut to fit.
void SetStopReason(std::string_view text);

// Adds the text to the reason as it stands ("NAME" and then ": not a key file").
void AppendStopReason(std::string_view text);

// "NAME: " and the system's text for the error number (strerror), for a failed file operation.
void SetFileStopReason(std::string_view name, int error);

void ClearStopReason();

// The reason given, empty when there is none.
std::string_view StopReason();

// Writes the line, if there is a reason, to standard error, and clears it. Only write(2) and
// poll(2), bounded as the stop's own notice is, so that an error output nobody reads does not hold
// a stop up.
void TellStopReason();

}  // namespace Shell
