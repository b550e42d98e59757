// How a program runs a slot of its event loop: the one place its failures are caught and
// shown (the window's error box, the server's log), so no exception unwinds through the loop.
#pragma once

#include <functional>

namespace consulta::host {

using SlotGuard = std::function<void(const std::function<void()>& slot)>;

}  // namespace consulta::host
