#include "encoding_detection.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "code_page_bytes.h"
#include "document.h"
#include "encoding_scores.h"
#include "sdb/host/text.h"
#include "session_impl.h"
#include "text_decoder.h"

#ifdef SDB_HAVE_UCHARDET
#include <uchardet/uchardet.h>
#endif

namespace sdb::host {

namespace {

// A code page the choice weighs, by the names SdbEncodingFromName may know it
// by; a page the build's table lacks is left out.  In the order of
// preference: of pages that read a file alike, or score alike, the first is
// chosen (437 first, as the choice was when none was given).
struct Candidate {
    const char* names[3];
    int doubleBytePage;  // index into kDoubleBytePages, or -1: a single-byte page
};

constexpr Candidate kCandidates[] = {
    {{"cp437"}, -1},       {{"cp850"}, -1},
    {{"cp1252"}, -1},      {{"latin1"}, -1},
    {{"cp860"}, -1},       {{"cp863"}, -1},
    {{"cp865"}, -1},       {{"cp861"}, -1},
    {{"iso-8859-15"}, -1}, {{"mac-roman", "macroman", "macintosh"}, -1},
    {{"cp852"}, -1},       {{"cp1250"}, -1},
    {{"iso-8859-2"}, -1},  {{"iso-8859-16"}, -1},
    {{"cp866"}, -1},       {{"cp1251"}, -1},
    {{"koi8-r"}, -1},      {{"koi8-u"}, -1},
    {{"cp855"}, -1},       {{"iso-8859-5"}, -1},
    {{"cp737"}, -1},       {{"cp1253"}, -1},
    {{"cp869"}, -1},       {{"iso-8859-7"}, -1},
    {{"cp857"}, -1},       {{"cp1254"}, -1},
    {{"iso-8859-9"}, -1},  {{"cp862"}, -1},
    {{"cp1255"}, -1},      {{"iso-8859-8"}, -1},
    {{"cp864"}, -1},       {{"cp1256"}, -1},
    {{"iso-8859-6"}, -1},  {{"cp874"}, -1},
    {{"cp775"}, -1},       {{"cp1257"}, -1},
    {{"iso-8859-13"}, -1}, {{"iso-8859-4"}, -1},
    {{"iso-8859-10"}, -1}, {{"cp1258"}, -1},
    {{"iso-8859-3"}, -1},  {{"iso-8859-14"}, -1},
    {{"cp932"}, 0},        {{"cp936"}, 1},
    {{"cp949"}, 2},        {{"cp950"}, 3},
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

// Every candidate that the build's table knows, once, in the order of
// preference.  Whether the platform has a single-byte page's converter is
// asked only of a page that may be chosen (Usable).
std::vector<Weighed> Candidates() {
    std::vector<Weighed> out;
    for (const Candidate& c : kCandidates) {
        std::optional<SdbEncoding> e;
        for (const char* name : c.names) {
            if (!e) e = Known(name);
        }
        if (!e) continue;
        bool listed = false;
        for (const Weighed& w : out) listed = listed || w.encoding == *e;
        if (listed) continue;
        Weighed w{*e, c.doubleBytePage, {}};
        if (c.doubleBytePage < 0 && !CodePointsOf(*e, &w.codePoints)) continue;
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
#ifdef SDB_HAVE_UCHARDET
    if (stats.sample().empty()) return std::string();
    uchardet_t detector = uchardet_new();
    if (detector == nullptr) return std::string();
    std::string answer;
    if (uchardet_handle_data(detector, stats.sample().data(), stats.sample().size()) == 0) {
        uchardet_data_end(detector);
        const char* charset = uchardet_get_charset(detector);
        if (charset != nullptr) answer = charset;
    }
    uchardet_delete(detector);
    return answer;
#else
    (void)stats;
    return std::string();
#endif
}

bool FindEncoding(SdbSession& s, const std::string& filterPath, SdbEncodingChoice* choice, std::string* error) {
    TextStatistics stats;
    SdbStatus status = SDB_STATUS_READY;
    if (!ReadWholeFile(s, filterPath, &stats, &status, nullptr, error)) return false;
    if (status == SDB_STATUS_NO_MEMORY) {
        *error = "out of memory";
        return false;
    }
    *choice = ChooseEncoding(stats, DetectorAnswer(stats));
    return true;
}

}  // namespace sdb::host
