// Whether the operator is in the middle of something an import must not disturb: a record
// being edited or inserted, or a box open. The window answers it; a program without one
// answers false.
#pragma once

namespace consulta::host {

class OperatorActivity {
public:
    virtual ~OperatorActivity() = default;
    virtual bool isBusy() const = 0;
};

// A program without a window has no operator to wait for.
class NoOperator final : public OperatorActivity {
public:
    bool isBusy() const override { return false; }
};

}  // namespace consulta::host
