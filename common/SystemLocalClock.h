// The system's clock with the local time zone's offset (TZ or /etc/localtime).
#pragma once

#include "common/LocalClock.h"

namespace consulta::common {

class SystemLocalClock final : public LocalClock {
public:
    LocalTime now() const override;
};

}  // namespace consulta::common
