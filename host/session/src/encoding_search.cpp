/*
 * Runs the encoding detection on a background thread and passes its result to the session once.
 * The thread may block until FilterLoaded reports whether the filter can be used, so Finish, which
 * joins the thread, can wait on that report too. Meanwhile the reading thread sets aside texts
 * with high bytes, and TakeUp later counts their replacements with the decoder that Finish set up.
 */
#include "encoding_search.h"

#include <new>
#include <system_error>

#include "column_names.h"
#include "encoding_detection.h"
#include "high_bytes.h"
#include "session_impl.h"

namespace sdb::host {

namespace {

struct TestHold {
    std::mutex lock;
    std::condition_variable released;
    bool held = false;
};

TestHold& Hold() {
    static TestHold hold;
    return hold;
}

bool Held() {
    TestHold& h = Hold();
    std::lock_guard<std::mutex> held(h.lock);
    return h.held;
}

}  // namespace

void EncodingSearch::HoldForTests(bool hold) {
    TestHold& h = Hold();
    {
        std::lock_guard<std::mutex> held(h.lock);
        h.held = hold;
    }
    h.released.notify_all();
}

std::unique_ptr<EncodingSearch> EncodingSearch::Start(SdbSession& s, const std::string& filterPath) {
    if (s.file.size() < kLeastFileBytes && !Held()) return nullptr;
    std::unique_ptr<EncodingSearch> search(new EncodingSearch());
    EncodingSearch* running = search.get();
    try {
        // The thread holds a plain pointer to the search and a reference to the session, so both
        // must outlive it; the path is copied.
        search->thread_ = std::thread([running, &s, filterPath] { running->Run(s, filterPath); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return search;
}

EncodingSearch::~EncodingSearch() {
    // Wakes a thread still waiting in MayReadThroughFilter, which the join would otherwise wait on
    // forever. It changes nothing if a decision was already made.
    FilterLoaded(false);
    if (thread_.joinable()) thread_.join();
}

void EncodingSearch::Run(SdbSession& s, const std::string& filterPath) {
    {
        TestHold& h = Hold();
        std::unique_lock<std::mutex> held(h.lock);
        h.released.wait(held, [&h] { return !h.held; });
    }
    std::string error;
    try {
        weighed_ = FindEncoding(s, filterPath, &choice_, &error, [this] { return MayReadThroughFilter(); });
    } catch (...) {
        // An exception leaving the thread's function would end the process.
        weighed_ = false;  // no memory to weigh the text with
    }
}

void EncodingSearch::FilterLoaded(bool loaded) {
    {
        std::lock_guard<std::mutex> held(lock_);
        if (decided_) return;
        decided_ = true;
        loaded_ = loaded;
    }
    filterDecided_.notify_all();
}

bool EncodingSearch::MayReadThroughFilter() {
    std::unique_lock<std::mutex> held(lock_);
    filterDecided_.wait(held, [this] { return decided_; });
    return loaded_;
}

void EncodingSearch::Finish(SdbSession& s) {
    std::call_once(finished_, [&] {
        // After the join, weighed_ and choice_ can be read without a lock.
        if (thread_.joinable()) thread_.join();
        // Text that cannot be weighed, or a page this system has no
        // converter for, reads in code page 437, as a weak choice.
        SdbEncodingChoice choice = weighed_ ? choice_ : UnweighedChoice();
        std::string error;
        if (!s.decoder.Init(choice.encoding, &error)) {
            choice = UnweighedChoice();
            s.decoder.Init(choice.encoding, &error);
        }
        s.encodingChoice = choice;
        try {
            namesReplaced_ = NameColumns(s);
        } catch (const std::bad_alloc&) {
            // The names made so far stand; SdbSessionColumnName gives NULL past them.
        }
        // Stored last, so a thread that sees known() true also sees the decoder, choice and names
        // written above.
        known_.store(true, std::memory_order_release);
    });
}

void EncodingSearch::TakeText(SdbSession& s, const uint8_t* bytes, size_t length) {
    if (!known()) {
        if (!HasHighByte(bytes, length)) return;
        if (kept_.size() + length <= kMostKept) {
            try {
                kept_.append(reinterpret_cast<const char*>(bytes), length);
                // If this throws, the appended bytes lie past the last recorded end, so TakeUp
                // skips them and they are counted once, below.
                keptEnds_.push_back(static_cast<uint32_t>(kept_.size()));
                return;
            } catch (const std::bad_alloc&) {
                // Counted once the encoding is known, below.
            }
        }
    }
    TakeUp(s);
    s.replacements += s.decoder.Replacements(bytes, length);
}

void EncodingSearch::TakeUp(SdbSession& s) {
    if (!s.textsAside) return;
    Finish(s);
    uint64_t replaced = namesReplaced_;
    size_t begin = 0;
    for (const uint32_t end : keptEnds_) {
        // Each text is decoded separately: ends 5 and 12 give bytes 0 to 4, then 5 to 11.
        replaced += s.decoder.Replacements(reinterpret_cast<const uint8_t*>(kept_.data()) + begin, end - begin);
        begin = end;
    }
    s.replacements += replaced;
    // Swapping with an empty string releases the buffer, where clear could keep its capacity.
    std::string().swap(kept_);
    std::vector<uint32_t>().swap(keptEnds_);
    s.textsAside = false;
}

}  // namespace sdb::host
