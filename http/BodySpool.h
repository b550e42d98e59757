// A request's body written to a file as it comes, never held whole in memory: an unnamed file
// in a spool folder (O_TMPFILE, so nothing is left behind when the program dies, or a named one
// removed at once where the file system has no unnamed files), taking at most `cap` bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace consulta::http {

class BodySpool {
public:
    // Throws common::SystemError naming the folder and the reason when no file can be made there.
    BodySpool(const std::string& folder, std::size_t cap);

    std::size_t cap() const { return cap_; }
    std::size_t size() const { return size_; }
    // Open for reading and writing; read it with pread() from offset 0 (the write position
    // stays at the end).
    int fd() const { return fd_.get(); }

    // Writes `bytes` at the end. False, with error() saying why (a full disk, most often), when
    // they could not all be written; the caller keeps to the cap.
    bool append(std::string_view bytes);
    const std::string& error() const { return error_; }

    // Gives the file the name `path`, which must not exist yet: a link where `path` is on the
    // spool's file system (the file appears whole at once), else a copy under a name beside
    // `path` renamed onto it when complete. Throws common::SystemError with the path and why.
    void keepAs(const std::string& path) const;

private:
    common::UniqueFd fd_;
    std::size_t cap_;
    std::size_t size_ = 0;
    std::string error_;
};

}  // namespace consulta::http
