// What an import's work reports to while it runs: its progress sink and its cancel flag.
#pragma once

#include <functional>
#include <string>

namespace corvanel {

// A fraction from 0 to 1 and a status text. Lent to the work for its duration; the parse workers
// of one import call it from several threads at once, so the sink serialises itself.
using ProgressCallback = std::function<void(double fraction, const std::string& message)>;

}  // namespace corvanel
