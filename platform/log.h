// The library's one road to the log: every line carries the tag "[KDL_2] ".
#pragma once

namespace cadrix {

inline constexpr const char* kLogTag = "[KDL_2] ";

// Info priority (4): every line of the library but the two rejected-image ones.
void logInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Error priority (6).
void logError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cadrix
