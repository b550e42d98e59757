// No box opens in a benchmark: the product page's handlers run directly, boxes are not shown,
// and a delete is never confirmed.
#pragma once

#include <QString>
#include <functional>

#include "page/ProductPageHooks.h"

namespace consulta::bench {

inline page::ProductPageHooks directHooks() {
    page::ProductPageHooks hooks;
    hooks.showMessage = [](const QString&) {};
    hooks.confirmDelete = [] { return false; };
    hooks.guard = [](const std::function<void()>& handler) { handler(); };
    return hooks;
}

}  // namespace consulta::bench
