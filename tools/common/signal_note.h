// While a tool writes a file: SIGINT, SIGTERM and SIGHUP only noted, so that
// the tool can remove its temporary file and then end by the signal; and a
// write past a file size limit failing (EFBIG) instead of ending the process
// by SIGXFSZ, so that the tool tells it as it tells a full disk, the SIGXFSZ
// noted too for a writer that does not look at what its writes return.
#pragma once

#include <csignal>
#include <cstddef>

namespace sdb::tools {

// One at a time: the handler notes the signal for the note in force.  The
// signals' previous actions come back when it ends.
class SignalNote {
  public:
    SignalNote();
    ~SignalNote();
    SignalNote(const SignalNote&) = delete;
    SignalNote& operator=(const SignalNote&) = delete;
    // The last of SIGINT, SIGTERM and SIGHUP noted, 0 for none.
    int received() const;
    // Whether a write went past the file size limit (never on Windows).
    bool fileSizeExceeded() const;

  private:
#ifdef _WIN32
    static constexpr int kSignals[] = {SIGINT, SIGTERM};
    static constexpr size_t kCount = 2;
    void (*previous_[kCount])(int) = {};
#else
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = 3;
    struct sigaction previous_[kCount] = {};
    struct sigaction previousFileSize_ = {};
#endif
};

// Ends the process by the signal, with its default action, as the signal
// would have ended it, so that the caller sees it (stderr flushed first).
// The exit status a shell gives such an end, should the signal not end it.
int EndBySignal(int signal);

}  // namespace sdb::tools
