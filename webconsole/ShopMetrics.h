// The running program's numbers in the Prometheus text format, for a chain's monitoring: the
// terminals' answers (found or not, and how long the service took), the terminals connected,
// the lists applied and refused, the record's lines lost and the change journal's size. Each is
// read where it is kept, at a cost that does not grow with the run.
#pragma once

#include <string>

#include "webconsole/ShopControls.h"

namespace consulta::webconsole {

// The text's media type, the one Prometheus asks for.
inline constexpr const char* kMetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string metricsText(const ShopControls& shop);

}  // namespace consulta::webconsole
