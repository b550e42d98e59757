// The server's commands that manage who may use the web console and the API: users with their
// role and password, API tokens. They change the access file in the data folder and end; a
// running program takes the change up without a restart.
#pragma once

#include <cstdio>
#include <string>

#include "common/CommandLine.h"

namespace consulta::server {

// Whether the line asks for one of the access commands (--add-user, --list-users, ...).
bool asksForAccessCommand(const common::CommandLine& line);

// Carries it out on the access file beside `productPath`: 0 done, 1 refused or failed (said on
// standard error), the bad command line's status for a line that does not fit. A password is read
// twice from the terminal without echo, or once from standard input when that is no terminal.
int runAccessCommand(const common::CommandLine& line, const std::string& productPath);

}  // namespace consulta::server
