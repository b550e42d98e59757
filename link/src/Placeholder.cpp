// Until the TCP server lands the library accepts no terminals: it never starts.
#include "termlink.h"

namespace termlink_placeholder {
int32_t start() { return 0; }
}  // namespace termlink_placeholder
