// The kiosk page a browser opens to become a price checker: one HTML document with its style
// and script inside, built into the library from link/src/web/kiosk.html, as it is and
// compressed with gzip at build time for the browsers that accept it.
#pragma once

#include <string_view>

namespace termlink {

std::string_view kioskPage();
std::string_view kioskPageGzip();

}  // namespace termlink
