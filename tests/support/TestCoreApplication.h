// The Qt application a test's fixture needs for timers and queued calls of its own: one per
// fixture, made before what uses it and gone after.
#pragma once

#include <QCoreApplication>

namespace consulta::testing {

class TestCoreApplication {
public:
    TestCoreApplication() = default;
    TestCoreApplication(const TestCoreApplication&) = delete;
    TestCoreApplication& operator=(const TestCoreApplication&) = delete;

private:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
};

}  // namespace consulta::testing
