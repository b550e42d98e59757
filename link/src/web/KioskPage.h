// The kiosk page a browser opens to become a price checker: one HTML document with its style
// and script inside, built into the library from link/src/web/kiosk.html.
#pragma once

#include <string_view>

namespace termlink {

std::string_view kioskPage();

}  // namespace termlink
