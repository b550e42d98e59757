/*
 * Prints one converted line; the temporary bytes outlive the fprintf call.
 */
#include "host/StandardError.h"

#include <cstdio>

namespace consulta::host {

void writeErrorLine(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace consulta::host
