#pragma once

#include <ostream>

#include "koru/Export.h"

namespace koru {

// Message levels; a message is shown when its level is at most the threshold.
enum NotifySeverity { ALWAYS = 0, FATAL = 1, WARN = 2, NOTICE = 3, INFO = 4, DEBUG_INFO = 5, DEBUG_FP = 6 };

// Threshold; the default is NOTICE.
KORU_EXPORT void setNotifyLevel(NotifySeverity severity);
KORU_EXPORT NotifySeverity getNotifyLevel();
KORU_EXPORT bool isNotifyEnabled(NotifySeverity severity);

// Stream that messages go to; nullptr restores the default (std::cerr). The
// caller keeps the stream alive while it is installed.
KORU_EXPORT void setNotifyStream(std::ostream* stream);
KORU_EXPORT std::ostream& getNotifyStream();

// The message stream for the level: the installed stream when the level is
// enabled, otherwise a stream that discards everything.
KORU_EXPORT std::ostream& notify(NotifySeverity severity = INFO);
inline std::ostream& notify() { return notify(INFO); }

} // namespace koru
