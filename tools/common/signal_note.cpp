/*
 * Notes signals in two process-wide flags so that a tool can stop between steps. The constructor
 * clears the flags and installs the handlers, the destructor puts back the saved ones, and
 * WaitForInput joins the wait for data with the check of the flag. EndBySignal does not depend on
 * the note.
 */
#include "signal_note.h"

#include <csignal>
#include <cstddef>
#include <cstdio>

#ifndef _WIN32
#include <pthread.h>
#include <sys/select.h>

#include <cerrno>
#endif

namespace sdb::tools {

namespace {

// Holds the latest signal only: a second one overwrites the first.
volatile std::sig_atomic_t gSignal = 0;

volatile std::sig_atomic_t gFileSizeExceeded = 0;

extern "C" void NoteSignal(int signal) {
    gSignal = signal;
}

#ifndef _WIN32
// Kept apart from gSignal, so that a file size failure neither shows in received() nor ends
// WaitForInput.
extern "C" void NoteFileSize(int) {
    gFileSizeExceeded = 1;
}
#endif

#ifdef _WIN32
constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr size_t kCount = 2;
void (*gPrevious[kCount])(int) = {};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Must equal the number of entries in kSignals: the loops run to it, and gPrevious[i] belongs to
// kSignals[i].
constexpr size_t kCount = 3;
struct sigaction gPrevious[kCount] = {};
struct sigaction gPreviousFileSize = {};
#endif

}  // namespace

SignalNote::SignalNote() {
    // Cleared before the handlers go in; done afterwards, it could wipe out a signal just noted.
    gSignal = 0;
    gFileSizeExceeded = 0;
#ifdef _WIN32
    for (size_t i = 0; i < kCount; ++i) gPrevious[i] = std::signal(kSignals[i], &NoteSignal);
#else
    struct sigaction action {};
    action.sa_handler = &NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
    struct sigaction fileSize {};
    fileSize.sa_handler = &NoteFileSize;
    sigemptyset(&fileSize.sa_mask);
    fileSize.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &fileSize, &gPreviousFileSize);
#endif
}

SignalNote::~SignalNote() {
    for (size_t i = 0; i < kCount; ++i) {
#ifdef _WIN32
        std::signal(kSignals[i], gPrevious[i]);
#else
        sigaction(kSignals[i], &gPrevious[i], nullptr);
#endif
    }
#ifndef _WIN32
    sigaction(SIGXFSZ, &gPreviousFileSize, nullptr);
#endif
}

void LetWritesFailPastFileSizeLimit() {
#ifndef _WIN32
    struct sigaction ignore {};
    // A SignalNote made later saves this setting and puts it back when it goes.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
#endif
}

int SignalNote::received() const {
    return gSignal;
}

bool SignalNote::fileSizeExceeded() const {
    return gFileSizeExceeded != 0;
}

bool SignalNote::WaitForInput(int fd) const {
#ifdef _WIN32
    (void)fd;
    return gSignal == 0;
#else
    // The signals held back from the check of the note until pselect lets
    // them in, so that none comes between the two unseen.
    sigset_t noted;
    sigset_t previous;
    sigemptyset(&noted);
    for (const int signal : kSignals) sigaddset(&noted, signal);
    pthread_sigmask(SIG_BLOCK, &noted, &previous);
    bool ready = false;
    while (gSignal == 0 && !ready) {
        // Built anew each turn, because pselect overwrites the set. The descriptor must be below
        // FD_SETSIZE.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        const int n = pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &previous);
        ready = n > 0 || (n < 0 && errno != EINTR);  // a failure is the read's to tell
    }
    // A signal held back since the last pselect is delivered here, and the return reads the note
    // again, so a signal wins over input that is ready.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return gSignal == 0;
#endif
}

int EndBySignal(int signal) {
    std::fflush(stderr);
    // The default action has to be back before the raise, or a noting handler would catch the
    // signal again. If the signal is blocked, raise returns and the status is, for SIGINT (2),
    // 130.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
}

}  // namespace sdb::tools
