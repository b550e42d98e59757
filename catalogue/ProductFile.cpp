#include "catalogue/ProductFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <span>
#include <vector>

#include "catalogue/AtomicFileWriter.h"
#include "catalogue/ContentHasher.h"
#include "catalogue/DataPacketReader.h"
#include "catalogue/Errors.h"
#include "catalogue/FileBytes.h"
#include "catalogue/FileLocks.h"
#include "catalogue/FilePaths.h"
#include "catalogue/MappedFile.h"
#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketWriter.h"
#include "common/UniqueFd.h"

namespace consulta::catalogue {

namespace {

[[noreturn]] void cannotOpen(const std::string& path, int error) {
    throw FileError("Cannot open file \"" + path + "\". " + std::strerror(error));
}

std::string executablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            cannotOpen("/proc/self/exe", errno);
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A file open under shared locks, which others may read meanwhile but not write, with its
// whole content, for as long as that is in use. The content is mapped where the file lets
// itself be, which spares a copy; read otherwise.
class LockedFile {
public:
    // Nothing when there is no file.
    static std::optional<LockedFile> open(const std::string& path) {
        common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno == ENOENT) {
                return std::nullopt;
            }
            cannotOpen(path, errno);
        }
        if (!filelocks::lockForReading(fd.get())) {
            cannotOpen(path, errno);
        }
        LockedFile file(path, std::move(fd));
        file.take();
        return file;
    }

    std::span<const unsigned char> bytes() const { return mapped_ ? mapped_->bytes() : read_.view(); }
    const struct stat& status() const { return status_; }

    // Whether another program shortened the file while its content was mapped: the bytes then
    // held zeros where it had ended, and readAgain() takes what it holds now.
    bool cutShort() const { return mapped_ && mapped_->cutShort(); }
    void readAgain() {
        mapped_.reset();
        take(false);
    }

private:
    LockedFile(const std::string& path, common::UniqueFd fd) : path_(path), fd_(std::move(fd)) {}

    void take(bool mapping = true) {
        if (::fstat(fd_.get(), &status_) == -1) {
            cannotOpen(path_, errno);
        }
        const auto size = static_cast<std::size_t>(status_.st_size > 0 ? status_.st_size : 0);
        if (mapping && S_ISREG(status_.st_mode)) {
            if (std::optional<MappedFile> mapped = MappedFile::map(fd_.get(), size)) {
                mapped_.emplace(std::move(*mapped));
            }
            // A file that grew since its size was taken is read to its real end.
            unsigned char beyond = 0;
            if (mapped_ && ::pread(fd_.get(), &beyond, 1, static_cast<off_t>(size)) != 0) {
                mapped_.reset();
            }
        }
        if (!mapped_) {
            read_.readAll(fd_.get(), size, path_);
        }
    }

    std::string path_;
    common::UniqueFd fd_;
    struct stat status_ {};
    std::optional<MappedFile> mapped_;
    FileBytes read_;
};

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "DBProdutos-AAAAMMDD-HHMMSS.xml" for the product file "DBProdutos.xml", in local time.
std::string besideName(const std::string& productName, int attempt) {
    const std::string stamp = filepaths::localStamp(std::time(nullptr));
    std::string stem = productName;
    if (stem.size() > 4 && ::strcasecmp(stem.c_str() + stem.size() - 4, ".xml") == 0) {
        stem.resize(stem.size() - 4);
    }
    // A second file within the same second gets a number.
    std::string name = stem + "-" + stamp;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name + ".xml";
}

}  // namespace

ProductFile::ProductFile(std::string path) : path_(std::move(path)) {}

ProductFile ProductFile::besideExecutable() {
    std::string exe = executablePath();
    std::size_t slash = exe.rfind('/');
    std::string directory = slash == std::string::npos ? "." : exe.substr(0, slash);
    return ProductFile(directory + "/" + kFileName);
}

bool ProductFile::exists() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0;
}

bool ProductFile::claim() {
    const std::string lockPath = filepaths::finalTarget(path_).value_or(path_) + ".lock";
    common::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        // Made by another user, who let us read it: a whole-file lock needs no more.
        fd = common::UniqueFd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (fd.valid()) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            instanceLock_ = std::move(fd);
        } else if (errno == EWOULDBLOCK) {
            return false;
        }
    }
    AtomicFileWriter::recover(path_);
    return true;
}

std::string ProductFile::folder() const {
    return filepaths::directoryOf(filepaths::finalTarget(path_).value_or(path_));
}

ProductData ProductFile::load(std::span<const unsigned char> builtin) {
    std::optional<LockedFile> file = LockedFile::open(path_);
    loaded_ = true;
    read_.reset();
    readBuiltin_ = !file;
    if (!file) {
        return datapacket::read(builtin);
    }
    for (;;) {
        const struct stat& st = file->status();
        const std::span<const unsigned char> bytes = file->bytes();
        ContentHasher hasher;
        hasher.add(bytes.data(), bytes.size());
        read_ = ReadStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, hasher.finish()};
        std::optional<ProductData> data;
        readBuiltin_ = bytes.empty();
        try {
            data = datapacket::read(bytes.empty() ? builtin : bytes);
        } catch (const DatabaseError&) {
            if (!file->cutShort()) {
                throw;
            }
        }
        // What was made of a content cut short meanwhile is not the file's: it is read again.
        if (!file->cutShort()) {
            return std::move(*data);
        }
        file->readAgain();
    }
}

std::optional<std::uint64_t> ProductFile::contentHash() const {
    if (!read_ || readBuiltin_) {
        return std::nullopt;
    }
    return read_->contentHash;
}

namespace {

std::uint64_t writeHashed(AtomicFileWriter& writer, const ProductData& data) {
    ContentHasher hasher;
    xmlpacket::write(data, [&](std::string_view piece) {
        writer.append(piece);
        hasher.add(reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    });
    writer.commit();
    return hasher.finish();
}

}  // namespace

std::uint64_t ProductFile::save(const ProductData& data) const {
    AtomicFileWriter writer(path_);
    return writeHashed(writer, data);
}

void ProductFile::adoptSaved(std::uint64_t contentHash) {
    struct stat st {};
    loaded_ = true;
    if (::stat(path_.c_str(), &st) == -1) {
        read_.reset();
        return;
    }
    readBuiltin_ = false;
    read_ = ReadStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, contentHash};
}

ProductFile::SaveOutcome ProductFile::saveIfChanged(const ProductTable& table) {
    return saveIfChanged(table, table.changeCount() != 0);
}

ProductFile::SaveOutcome ProductFile::saveIfChanged(const ProductTable& table, bool changedSinceSave) {
    if (!changedSinceSave && exists()) {
        return {};
    }
    // Straight from the table: copying a million versions first would double the save's time.
    const ProductData& data = table.storedData();
    if (changedOnDisk()) {
        return saveBeside(data);
    }
    const std::uint64_t hash = save(data);
    adoptSaved(hash);
    return {SaveOutcome::Kind::Saved, path_, hash};
}

// A file gone since the start leaves nothing to keep: the save puts the table there.
bool ProductFile::changedOnDisk() const {
    struct stat now {};
    if (!loaded_ || ::stat(path_.c_str(), &now) == -1) {
        return false;
    }
    if (!read_) {
        return S_ISREG(now.st_mode);  // a file where there was none
    }
    if (now.st_dev != read_->device || now.st_ino != read_->inode || now.st_size != read_->size ||
        !sameTime(now.st_mtim, read_->modified)) {
        return true;
    }
    if (sameTime(now.st_ctim, read_->changed)) {
        return false;
    }
    // Only its status changed (mode, owner, links), or its content with the time put back:
    // the content tells.
    const std::optional<std::uint64_t> hash = ContentHasher::ofFile(path_);
    return !hash || *hash != read_->contentHash;
}

ProductFile::SaveOutcome ProductFile::saveBeside(const ProductData& data) const {
    const std::string directory = folder();
    std::string name;
    struct stat st {};
    for (int attempt = 1;; ++attempt) {
        name = besideName(filepaths::nameOf(path_), attempt);
        if (::lstat((directory + "/" + name).c_str(), &st) == -1) {
            break;
        }
    }
    AtomicFileWriter writer = AtomicFileWriter::newFileBeside(path_, name);
    const std::uint64_t hash = writeHashed(writer, data);
    return {SaveOutcome::Kind::SavedBeside, writer.target(), hash};
}

}  // namespace consulta::catalogue
