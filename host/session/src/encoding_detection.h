// The encoding of a file chosen from its own text: the candidate code pages,
// their scores and the choice with its evidence (SdbEncodingChoice).
#pragma once

#include <functional>
#include <string>

#include "sdb/host/session.h"
#include "text_statistics.h"

struct SdbSession;

namespace sdb::host {

// The page that fits the text best, the runner-up that reads it otherwise,
// and how sure the choice is.  `detectorAnswer`, when not empty, is what a
// detector library named for the sample (its own name of the page).
SdbEncodingChoice ChooseEncoding(const TextStatistics& stats, const std::string& detectorAnswer);

// What libuchardet names for the statistics' sample; empty where the build
// has no libuchardet, or it names nothing.
std::string DetectorAnswer(const TextStatistics& stats);
// The same for a sample.
std::string DetectorAnswerFor(const std::string& sample);

// Gathers every text value and field name of the session's file from its
// own bytes (ScanTexts), or, where that scan is not sure of the file, through
// a filter instance of its own (as `filterPath` loads it, once
// `mayReadThroughFilter` says it may), and chooses from them.  False, with a
// message, when the read through the filter cannot be made.
bool FindEncoding(SdbSession& s, const std::string& filterPath, SdbEncodingChoice* choice, std::string* error,
                  const std::function<bool()>& mayReadThroughFilter);

// The choice where the text cannot be weighed: code page 437, found, with no
// confidence.
SdbEncodingChoice UnweighedChoice();

}  // namespace sdb::host
