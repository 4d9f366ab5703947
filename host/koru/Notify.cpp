/*
 * Routes messages by severity: notify compares the level with a global threshold and returns
 * either the installed stream or one that discards its input. Threshold and stream pointer are
 * atomics, so they can be changed while other threads read them.
 */
#include "koru/Notify.h"

#include <atomic>
#include <iostream>
#include <streambuf>

namespace koru {

namespace {

class NullBuffer : public std::streambuf {
protected:
    // Reporting success, not end-of-file, keeps the discarding stream from entering an error
    // state.
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::atomic<int> g_level{NOTICE};
std::atomic<std::ostream*> g_stream{nullptr};

std::ostream& nullStream() {
    // Declared before the stream that uses it, so it is destroyed after it.
    static NullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

} // namespace

void setNotifyLevel(NotifySeverity severity) { g_level.store(severity); }

NotifySeverity getNotifyLevel() { return static_cast<NotifySeverity>(g_level.load()); }

bool isNotifyEnabled(NotifySeverity severity) { return static_cast<int>(severity) <= g_level.load(); }

void setNotifyStream(std::ostream* stream) { g_stream.store(stream); }

std::ostream& getNotifyStream() {
    std::ostream* s = g_stream.load();
    return s ? *s : std::cerr;
}

std::ostream& notify(NotifySeverity severity) {
    if (!isNotifyEnabled(severity)) return nullStream();
    return getNotifyStream();
}

} // namespace koru
