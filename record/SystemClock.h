// The system's clock with the local time zone's offset (TZ or /etc/localtime).
#pragma once

#include "record/RecordClock.h"

namespace consulta::record {

class SystemClock final : public RecordClock {
public:
    LocalTime now() const override;
};

}  // namespace consulta::record
