#include "ProductFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "AtomicFileWriter.h"
#include "DataPacketReader.h"
#include "Errors.h"
#include "FileLocks.h"
#include "FilePaths.h"
#include "ProductTable.h"
#include "UniqueFd.h"
#include "XmlPacketWriter.h"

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

// A 64-bit hash of a file's bytes, fed in pieces of any size: cheap (eight bytes a step), and
// enough to tell whether a content changed, which is all it is asked.
class ContentHasher {
public:
    void add(const unsigned char* bytes, std::size_t size) {
        size_ += size;
        std::size_t i = 0;
        while (i < size && filled_ != 0) {
            addByte(bytes[i++]);
        }
        for (; i + 8 <= size; i += 8) {
            std::memcpy(&word_, bytes + i, 8);
            mix();
        }
        while (i < size) {
            addByte(bytes[i++]);
        }
    }
    std::uint64_t finish() {
        mix();
        hash_ ^= size_;
        return hash_ * 0xff51afd7ed558ccdULL;
    }

private:
    // Bytes in the order memcpy puts them into a word here, so both paths give one hash.
    void addByte(unsigned char byte) {
        std::memcpy(reinterpret_cast<unsigned char*>(&word_) + filled_, &byte, 1);
        if (++filled_ == 8) {
            mix();
        }
    }
    void mix() {
        hash_ = (hash_ ^ word_) * 0x9E3779B97F4A7C15ULL;
        hash_ ^= hash_ >> 29;
        word_ = 0;
        filled_ = 0;
    }
    std::uint64_t hash_ = 0;
    std::uint64_t word_ = 0;
    unsigned filled_ = 0;
    std::uint64_t size_ = 0;
};

struct FileContent {
    std::vector<unsigned char> bytes;
    struct stat status {};
};

// Reads the whole file under shared locks: others may read it meanwhile, not write it.
// Answers nothing when there is no file.
std::optional<FileContent> readLocked(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        cannotOpen(path, errno);
    }
    FileContent content;
    if (!filelocks::lockForReading(fd.get()) || ::fstat(fd.get(), &content.status) == -1) {
        cannotOpen(path, errno);
    }
    std::vector<unsigned char>& bytes = content.bytes;
    // The size is only a hint: the loop reads to the real end.
    bytes.resize(static_cast<std::size_t>(content.status.st_size > 0 ? content.status.st_size : 0) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() * 2);
        }
        ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            cannotOpen(path, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return content;
}

// The hash of what the file holds now, read in pieces; nullopt when it cannot be read.
std::optional<std::uint64_t> hashOfFile(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    ContentHasher hasher;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return hasher.finish();
        }
        hasher.add(buffer.data(), static_cast<std::size_t>(got));
    }
}

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "DBProdutos-AAAAMMDD-HHMMSS.xml" for the product file "DBProdutos.xml", in local time.
std::string besideName(const std::string& productName, int attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = productName;
    if (stem.size() > 4 && ::strcasecmp(stem.c_str() + stem.size() - 4, ".xml") == 0) {
        stem.resize(stem.size() - 4);
    }
    // A second file within the same second gets a number.
    const std::string number = attempt > 1 ? "-" + std::to_string(attempt) : "";
    return stem + "-" + stamp + number + ".xml";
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
    std::optional<FileContent> content = readLocked(path_);
    loaded_ = true;
    read_.reset();
    if (content) {
        const struct stat& st = content->status;
        ContentHasher hasher;
        hasher.add(content->bytes.data(), content->bytes.size());
        read_ = ReadStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, hasher.finish()};
    }
    if (!content || content->bytes.empty()) {
        return datapacket::read(builtin);
    }
    return datapacket::read(content->bytes);
}

void ProductFile::save(const ProductData& data) const {
    AtomicFileWriter writer(path_);
    xmlpacket::write(data, [&](std::string_view piece) { writer.append(piece); });
    writer.commit();
}

ProductFile::SaveOutcome ProductFile::closeAndSave(ProductTable& table) {
    table.close();
    return saveIfChanged(table);
}

ProductFile::SaveOutcome ProductFile::saveIfChanged(const ProductTable& table) {
    if (table.changeCount() == 0 && exists()) {
        return {};
    }
    // Straight from the table: copying a million versions first would double the save's time.
    const ProductData& data = table.storedData();
    if (changedOnDisk()) {
        return saveBeside(data);
    }
    save(data);
    return {SaveOutcome::Kind::Saved, path_};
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
    const std::optional<std::uint64_t> hash = hashOfFile(path_);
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
    xmlpacket::write(data, [&](std::string_view piece) { writer.append(piece); });
    writer.commit();
    return {SaveOutcome::Kind::SavedBeside, writer.target()};
}

}  // namespace consulta::catalogue
