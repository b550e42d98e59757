/*
 * Encodes log text as UTF-8 and flushes it on every append.
 */
#include "host/LineStreamLog.h"

#include <QString>

namespace consulta::host {

void LineStreamLog::insertAtEnd(std::u16string_view text) {
    QByteArray bytes = QStringView(text).toUtf8();
    bytes.replace("\r\n", "\n");
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream_);
    std::fflush(stream_);
    // From here isEmpty() answers false, even after clearAll().
    written_ = true;
}

}  // namespace consulta::host
