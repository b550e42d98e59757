// The system's clock with the local time zone's offset (TZ or /etc/localtime).
#pragma once

#include "audit/AuditClock.h"

namespace consulta::audit {

class SystemClock final : public AuditClock {
public:
    LocalTime now() const override;
};

}  // namespace consulta::audit
