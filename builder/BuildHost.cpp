#include "builder/BuildHost.h"

#include "builder/BuildEstimates.h"

namespace tavra::builder {

std::string LogSeconds(std::int64_t milliseconds) {
    return FormatHashPattern(static_cast<long double>(milliseconds) / 1000.0L, "####.####");
}

}  // namespace tavra::builder
