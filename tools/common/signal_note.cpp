#include "signal_note.h"

#include <cstdio>

namespace sdb::tools {

namespace {

volatile std::sig_atomic_t gSignal = 0;

volatile std::sig_atomic_t gFileSizeExceeded = 0;

extern "C" void NoteSignal(int signal) {
    gSignal = signal;
}

#ifndef _WIN32
extern "C" void NoteFileSize(int) {
    gFileSizeExceeded = 1;
}
#endif

}  // namespace

SignalNote::SignalNote() {
    gSignal = 0;
    gFileSizeExceeded = 0;
#ifdef _WIN32
    for (size_t i = 0; i < kCount; ++i) previous_[i] = std::signal(kSignals[i], &NoteSignal);
#else
    struct sigaction action {};
    action.sa_handler = &NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    // Past a file size limit a write then fails (EFBIG), and the export
    // fails as on a full disk, instead of the process ending there.
    struct sigaction fileSize {};
    fileSize.sa_handler = &NoteFileSize;
    sigemptyset(&fileSize.sa_mask);
    sigaction(SIGXFSZ, &fileSize, &previousFileSize_);
#endif
}

SignalNote::~SignalNote() {
    for (size_t i = 0; i < kCount; ++i) {
#ifdef _WIN32
        std::signal(kSignals[i], previous_[i]);
#else
        sigaction(kSignals[i], &previous_[i], nullptr);
#endif
    }
#ifndef _WIN32
    sigaction(SIGXFSZ, &previousFileSize_, nullptr);
#endif
}

int SignalNote::received() const {
    return gSignal;
}

bool SignalNote::fileSizeExceeded() const {
    return gFileSizeExceeded != 0;
}

int EndBySignal(int signal) {
    std::fflush(stderr);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
}

}  // namespace sdb::tools
