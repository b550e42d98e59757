// One line on standard error, in the locale's encoding, flushed at once: what a program says
// when no box can say it, and what the journal keeps under systemd.
#pragma once

#include <QString>

namespace consulta::host {

void writeErrorLine(const QString& text);

}  // namespace consulta::host
