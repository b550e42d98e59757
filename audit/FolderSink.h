// The record's folder on disk: one day file open for appending at a time, opened again by its
// path when the path no longer names it (the file or folder removed, renamed or unmounted),
// the folder made again when it went. What it makes takes its mode from the umask, so a group
// of users can share the record.
#pragma once

#include "audit/AuditSink.h"
#include "common/UniqueFd.h"

namespace consulta::audit {

class FolderSink final : public AuditSink {
public:
    explicit FolderSink(std::string folder);

    OpenedFile open(const std::string& name) override;
    SinkResult append(std::string_view bytes) override;
    std::string sync() override;
    std::vector<std::string> fileNames() override;
    std::string remove(const std::string& name) override;
    std::string where() const override { return folder_; }

    // Makes the folder when missing: the error, or empty.
    std::string makeFolder() const;

private:
    // The file held open is still the one the path names.
    bool holdsPathOf(const std::string& name) const;
    void letGo();
    std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
    std::string openName_;
    common::UniqueFd file_;
};

}  // namespace consulta::audit
