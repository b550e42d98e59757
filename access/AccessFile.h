// The access file in the data folder ("acesso.conf"): read by the running programs, which take up
// a change without a restart, and changed by the server's command line under a lock, written
// whole through the atomic writer. Made with mode 0660: the password hashes are for the program's
// group alone.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "access/AccessList.h"

namespace consulta::access {

class AccessFile {
public:
    static constexpr const char* kFileName = "acesso.conf";

    explicit AccessFile(std::string path) : path_(std::move(path)) {}
    // Beside the final target of the product file's links: in the data folder.
    static AccessFile besideProductFile(const std::string& productPath);

    const std::string& path() const { return path_; }

    // The list as the file holds it now; an empty list when there is no file. Throws AccessError
    // for a line it cannot read, catalogue::FileError when it cannot be read at all.
    AccessList read() const;

    // Reads, applies `change`, writes back, all under the file's lock, so two admins' changes at
    // once both count. What `change` throws leaves the file as it was.
    void update(const std::function<void(AccessList&)>& change) const;

    // For a running program: the list as of the file's last change, read again only when the file
    // is another one or changed (size, modification or status-change time). A file that cannot be
    // read keeps the last list read, and `problem` says why (once per change of the file).
    const AccessList& current(std::string* problem = nullptr);

private:
    std::string path_;
    AccessList cached_;
    std::optional<struct stat> cachedStatus_;
    bool readOnce_ = false;
};

}  // namespace consulta::access
