// The texts of the error box and the fatal error box, composed from a failure.
#pragma once

#include <QString>
#include <exception>

namespace consulta::console {

// The message with a full stop added when its last character comes after "." in the code table.
QString errorBoxText(const QString& message);

// "Exception <kind> in module <file> at <offset>." on one line, the message with its full stop
// on the next, naming the failure's class, the module that raised it and the offset there.
QString fatalErrorText(const std::exception& error);

}  // namespace consulta::console
