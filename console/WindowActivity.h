// The window's answer to whether the operator is busy: a record in edit or insert on the
// product page, or any box open (its nested loop may be waiting for the operator's answer).
#pragma once

#include "catalogue/ProductTable.h"
#include "host/OperatorActivity.h"

namespace consulta::console {

class WindowActivity final : public host::OperatorActivity {
public:
    explicit WindowActivity(const catalogue::ProductTable& table) : table_(table) {}
    bool isBusy() const override;

private:
    const catalogue::ProductTable& table_;
};

}  // namespace consulta::console
