// What a tool that writes a file does with the signals that would end it
// half-way: the handler only notes the signal; the tool looks at the note
// between steps, removes its temporary file and then ends by the signal
// itself (EndBySignal), so that whoever started it sees the signal.
#pragma once

namespace sdb::tools {

// While one lives: SIGINT, SIGTERM and SIGHUP (SIGINT and SIGTERM on
// Windows) are noted instead of ending the process, and SIGXFSZ is noted
// apart (fileSizeExceeded), so that a write past a file size limit fails
// (EFBIG) and the tool says so as on a full disk.  A call the signal
// interrupts goes on (SA_RESTART): a tool that waits for input waits with
// WaitForInput.  Make it before the temporary file, so that no signal can
// leave that behind; one lives at a time.
class SignalNote {
  public:
    SignalNote();
    ~SignalNote();
    SignalNote(const SignalNote&) = delete;
    SignalNote& operator=(const SignalNote&) = delete;

    // The signal noted, 0 for none.
    int received() const;

    // Whether a write went past the file size limit, for a writer that does
    // not look at what its writes return (never on Windows).
    bool fileSizeExceeded() const;

    // Waits until the descriptor has something to read (or its end) or a
    // signal is noted, whichever comes first, also when the signal comes just
    // before the wait: true to read, false for a signal.  POSIX; on Windows
    // true at once.
    bool WaitForInput(int fd) const;
};

// For a tool that writes its output, or a private copy of its input, through
// plain writes: a write past the file size limit fails (EFBIG) and is told as
// on a full disk, instead of SIGXFSZ ending the process.  For the whole run;
// a SignalNote made later notes SIGXFSZ while it lives.  Nothing on Windows.
void LetWritesFailPastFileSizeLimit();

// Ends the process as `signal` ends a program: its default action, after
// stderr is flushed.  Returns 128 + signal only should the signal not end it.
int EndBySignal(int signal);

}  // namespace sdb::tools
