// The record's folder on disk: one day file open for appending at a time, opened again when it
// was removed meanwhile, the folder made again when it went.
#pragma once

#include "common/UniqueFd.h"
#include "record/RecordSink.h"

namespace consulta::record {

class FolderSink final : public RecordSink {
public:
    explicit FolderSink(std::string folder);

    SinkResult append(const std::string& name, std::string_view bytes) override;
    bool isEmptyOrMissing(const std::string& name) override;
    std::string sync() override;
    std::vector<std::string> fileNames() override;
    std::string remove(const std::string& name) override;
    std::string where() const override { return folder_; }

    // Makes the folder when missing: the error, or empty.
    std::string makeFolder() const;

private:
    std::string openFile(const std::string& name);
    std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
    std::string openName_;
    common::UniqueFd file_;
};

}  // namespace consulta::record
