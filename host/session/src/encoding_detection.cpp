#include "encoding_detection.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "code_page_bytes.h"
#include "document.h"
#include "encoding_scores.h"
#include "sdb/host/text.h"
#include "session_impl.h"
#include "text_decoder.h"
#include "text_scan.h"

#ifdef SDB_HAVE_UCHARDET
#include "uchardet_library.h"
#endif

namespace sdb::host {

namespace {

// A code page the choice weighs.  In the order of preference: of pages that
// read a file alike, or score alike, the first is chosen (437 first, as the
// choice was when none was given).
struct Candidate {
    SdbEncoding encoding;
    int doubleBytePage;  // index into kDoubleBytePages, or -1: a single-byte page
};

constexpr Candidate kCandidates[] = {
    {SDB_ENCODING_CP437, -1},      {SDB_ENCODING_CP850, -1},      {SDB_ENCODING_CP1252, -1},
    {SDB_ENCODING_LATIN1, -1},     {SDB_ENCODING_CP860, -1},      {SDB_ENCODING_CP863, -1},
    {SDB_ENCODING_CP865, -1},      {SDB_ENCODING_CP861, -1},      {SDB_ENCODING_ISO8859_15, -1},
    {SDB_ENCODING_MAC_ROMAN, -1},  {SDB_ENCODING_CP852, -1},      {SDB_ENCODING_CP1250, -1},
    {SDB_ENCODING_ISO8859_2, -1},  {SDB_ENCODING_ISO8859_16, -1}, {SDB_ENCODING_CP866, -1},
    {SDB_ENCODING_CP1251, -1},     {SDB_ENCODING_KOI8_R, -1},     {SDB_ENCODING_KOI8_U, -1},
    {SDB_ENCODING_CP855, -1},      {SDB_ENCODING_ISO8859_5, -1},  {SDB_ENCODING_CP737, -1},
    {SDB_ENCODING_CP1253, -1},     {SDB_ENCODING_CP869, -1},      {SDB_ENCODING_ISO8859_7, -1},
    {SDB_ENCODING_CP857, -1},      {SDB_ENCODING_CP1254, -1},     {SDB_ENCODING_ISO8859_9, -1},
    {SDB_ENCODING_CP862, -1},      {SDB_ENCODING_CP1255, -1},     {SDB_ENCODING_ISO8859_8, -1},
    {SDB_ENCODING_CP864, -1},      {SDB_ENCODING_CP1256, -1},     {SDB_ENCODING_ISO8859_6, -1},
    {SDB_ENCODING_CP874, -1},      {SDB_ENCODING_CP775, -1},      {SDB_ENCODING_CP1257, -1},
    {SDB_ENCODING_ISO8859_13, -1}, {SDB_ENCODING_ISO8859_4, -1},  {SDB_ENCODING_ISO8859_10, -1},
    {SDB_ENCODING_CP1258, -1},     {SDB_ENCODING_ISO8859_3, -1},  {SDB_ENCODING_ISO8859_14, -1},
    {SDB_ENCODING_CP932, 0},       {SDB_ENCODING_CP936, 1},       {SDB_ENCODING_CP949, 2},
    {SDB_ENCODING_CP950, 3},
};

// libuchardet's names that are not ours.
struct DetectorName {
    const char* detector;
    const char* ours;
};
constexpr DetectorName kDetectorNames[] = {
    {"SHIFT_JIS", "cp932"}, {"GB18030", "cp936"}, {"GB2312", "cp936"}, {"EUC-KR", "cp949"}, {"UHC", "cp949"},
    {"BIG5", "cp950"},      {"TIS-620", "cp874"}, {"IBM866", "cp866"}, {"IBM852", "cp852"}, {"IBM855", "cp855"},
};

// Of a detector's answer for the sample, the share of each byte from 0x80 up
// that the page it names earns.
constexpr double kDetectorWeight = 0.2;

struct Weighed {
    SdbEncoding encoding;
    int doubleBytePage;
    CodePoints codePoints;  // a single-byte page's
    double score = 0.0;
    int converter = -1;  // a single-byte page's converter: 1 there, 0 missing, -1 not asked yet
};

std::optional<SdbEncoding> Known(const char* name) {
    SdbEncoding e;
    if (name == nullptr || !SdbEncodingFromName(name, &e) || e == SDB_ENCODING_AUTO) return std::nullopt;
    return e;
}

// A single-byte page's code points from the compiled-in table: ASCII below
// 0x80, which every page reads alike.
bool CodePointsOf(SdbEncoding encoding, CodePoints* out) {
    const HighBytes* high = HighBytesOf(encoding);
    if (high == nullptr) return false;
    for (int b = 0; b < 0x80; ++b) (*out)[b] = static_cast<char32_t>(b);
    std::copy(high->begin(), high->end(), out->begin() + 0x80);
    return true;
}

// Every candidate that the compiled-in table knows, in the order of
// preference.  Whether the platform has a single-byte page's converter is
// asked only of a page that may be chosen (Usable).
std::vector<Weighed> Candidates() {
    std::vector<Weighed> out;
    for (const Candidate& c : kCandidates) {
        Weighed w{c.encoding, c.doubleBytePage, {}};
        if (c.doubleBytePage < 0 && !CodePointsOf(c.encoding, &w.codePoints)) continue;
        out.push_back(w);
    }
    return out;
}

// Whether a candidate can read the file: a single-byte page only where the
// platform has its converter (a double-byte page always takes part).
bool Usable(Weighed& w) {
    if (w.doubleBytePage >= 0) return true;
    if (w.converter < 0) w.converter = HasConverter(w.encoding) ? 1 : 0;
    return w.converter == 1;
}

// Of the usable candidates that `eligible` lets in, the first with the
// highest score; null when none is.
template <typename Eligible>
Weighed* Highest(std::vector<Weighed>& candidates, Eligible eligible) {
    for (;;) {
        Weighed* best = nullptr;
        for (Weighed& w : candidates) {
            if (w.converter != 0 && eligible(w) && (best == nullptr || w.score > best->score)) best = &w;
        }
        if (best == nullptr || Usable(*best)) return best;
    }
}

// Whether two candidates read the file's text alike.
bool ReadAlike(const Weighed& a, const Weighed& b, const TextStatistics& stats) {
    if (a.encoding == b.encoding) return true;
    if (a.doubleBytePage >= 0 || b.doubleBytePage >= 0) return false;
    for (int byte = 0x80; byte < 256; ++byte) {
        if (stats.count(static_cast<uint8_t>(byte)) > 0 && a.codePoints[byte] != b.codePoints[byte]) return false;
    }
    return true;
}

// The bytes from 0x80 up (a run as one) that two candidates read otherwise:
// all of them where either is a double-byte page.
double BytesReadOtherwise(const Weighed& a, const Weighed& b, const TextStatistics& stats) {
    double n = 0.0;
    for (int byte = 0x80; byte < 256; ++byte) {
        const bool same = a.doubleBytePage < 0 && b.doubleBytePage < 0 && a.codePoints[byte] == b.codePoints[byte];
        if (!same) n += static_cast<double>(stats.count(static_cast<uint8_t>(byte)));
    }
    return n;
}

std::optional<SdbEncoding> DetectorEncoding(const std::string& answer) {
    for (const DetectorName& n : kDetectorNames) {
        if (answer == n.detector) return Known(n.ours);
    }
    return Known(AsciiLower(answer).c_str());
}

}  // namespace

SdbEncodingChoice ChooseEncoding(const TextStatistics& stats, const std::string& detectorAnswer) {
    SdbEncodingChoice choice{};
    choice.encoding = SDB_ENCODING_CP437;
    choice.runnerUp = SDB_ENCODING_CP437;
    choice.found = 1;
    choice.confidence = 1.0;
    choice.textBytes = stats.textBytes();
    choice.highBytes = stats.highBytes();
    if (stats.highBytes() == 0) {
        choice.ascii = 1;
        return choice;
    }
    std::vector<Weighed> candidates = Candidates();
    const std::optional<SdbEncoding> named = DetectorEncoding(detectorAnswer);
    const Weighed* namedCandidate = nullptr;
    for (Weighed& w : candidates) {
        if (named && w.encoding == *named && Usable(w)) namedCandidate = &w;
    }
    double high = 0.0;  // the bytes from 0x80 up, a run as one
    for (int b = 0x80; b < 256; ++b) high += static_cast<double>(stats.count(static_cast<uint8_t>(b)));
    for (Weighed& w : candidates) {
        w.score = w.doubleBytePage >= 0 ? DoubleByteScore(stats, static_cast<size_t>(w.doubleBytePage))
                                        : SingleByteScore(stats, w.codePoints);
        // The detector's page, and every page that reads the text as it does.
        if (namedCandidate != nullptr && ReadAlike(w, *namedCandidate, stats)) w.score += kDetectorWeight * high;
    }
    const Weighed* best = Highest(candidates, [](const Weighed&) { return true; });
    if (best == nullptr) return choice;
    const Weighed* second = Highest(candidates, [&](const Weighed& w) { return !ReadAlike(w, *best, stats); });
    choice.encoding = best->encoding;
    choice.runnerUp = second != nullptr ? second->encoding : best->encoding;
    if (second != nullptr) {
        // Sure on a wide margin, over the whole text and for each byte that
        // the two read otherwise.
        const double margin = best->score - second->score;
        const double otherwise = std::max(1.0, BytesReadOtherwise(*best, *second, stats));
        choice.confidence = (1.0 - std::exp(-margin / 2.0)) * (1.0 - std::exp(-4.0 * margin / otherwise));
    }
    choice.weak = choice.confidence < 0.5 ? 1 : 0;
    return choice;
}

std::string DetectorAnswer(const TextStatistics& stats) {
    return DetectorAnswerFor(stats.sample());
}

std::string DetectorAnswerFor(const std::string& sample) {
#ifdef SDB_HAVE_UCHARDET
    if (sample.empty()) return std::string();
    uchardet_t detector = uchardet_new();
    if (detector == nullptr) return std::string();
    std::string answer;
    if (uchardet_handle_data(detector, sample.data(), sample.size()) == 0) {
        uchardet_data_end(detector);
        const char* charset = uchardet_get_charset(detector);
        if (charset != nullptr) answer = charset;
    }
    uchardet_delete(detector);
    return answer;
#else
    (void)sample;
    return std::string();
#endif
}

namespace {

// libuchardet's answer for the sample as it stands when it settles, found on
// a thread of its own while the rest of the text is gathered; taken where the
// sample did not change after, else asked again of the whole sample.
class EarlyDetector {
  public:
    void Start(const std::string& sample) {
        sample_ = sample;
        try {
            thread_ = std::jthread([this] { answer_ = DetectorAnswerFor(sample_); });
        } catch (const std::system_error&) {
            // No thread to be had: the answer is asked for at the end.
        }
    }
    std::string AnswerFor(const std::string& sample) {
        if (thread_.joinable()) {
            thread_.join();
            if (sample == sample_) return answer_;
        }
        return DetectorAnswerFor(sample);
    }

  private:
    std::string sample_;
    std::string answer_;
    std::jthread thread_;
};

}  // namespace

bool FindEncoding(SdbSession& s, const std::string& filterPath, SdbEncodingChoice* choice, std::string* error,
                  const std::function<bool()>& mayReadThroughFilter) {
    // The text from the file's own bytes; a file the scan is not sure of is
    // read through the filter, whole, from a fresh count.
    EarlyDetector early;  // outlives the statistics that start it
    std::optional<TextStatistics> stats(std::in_place);
    stats->WhenSampleSettles([&early](const std::string& sample) { early.Start(sample); });
    if (!ScanTexts(s, &*stats)) {
        if (!mayReadThroughFilter()) {
            *error = "the file was not read through the filter";
            return false;
        }
        stats.emplace();
        SdbStatus status = SDB_STATUS_READY;
        if (!ReadWholeFile(s, filterPath, &*stats, &status, nullptr, error)) return false;
        if (status == SDB_STATUS_NO_MEMORY) {
            *error = "out of memory";
            return false;
        }
    }
    *choice = ChooseEncoding(*stats, early.AnswerFor(stats->sample()));
    return true;
}

SdbEncodingChoice UnweighedChoice() {
    SdbEncodingChoice choice{};
    choice.encoding = SDB_ENCODING_CP437;
    choice.runnerUp = SDB_ENCODING_CP437;
    choice.found = 1;
    choice.weak = 1;
    return choice;
}

}  // namespace sdb::host
