// A scan whose reads are spread over worker threads, the walk and the sink staying on the
// calling thread (see ScanTree, which promises what it does). Internal to scan/.
#pragma once

#include "base/FileAccess.h"
#include "groups/AcceptRule.h"
#include "scan/ScanOptions.h"
#include "scan/ScanSink.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ferret {

// The scan of ScanTree with the opening, reading and searching of accepted files spread over
// `options.jobs` threads: the byte total of the files visited. Nothing, with nothing done, when
// that cannot be (jobs <= 1, too few descriptors to spare, no thread could be started).
std::optional<std::int64_t> ScanInParallel(const std::string& root, const AcceptRule& rule,
                                           const std::function<std::string()>& substring,
                                           ScanSink& sink, const ScanOptions& options);

} // namespace ferret
