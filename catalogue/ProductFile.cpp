#include "ProductFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "AtomicFileWriter.h"
#include "DataPacketReader.h"
#include "Errors.h"
#include "FileLocks.h"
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

// Reads the whole file under a shared lock: others may read it meanwhile, not write it.
// Answers nothing when there is no file.
std::optional<std::vector<unsigned char>> readLocked(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        cannotOpen(path, errno);
    }
    struct stat st {};
    if (!filelocks::lockForReading(fd.get()) || ::fstat(fd.get(), &st) == -1) {
        cannotOpen(path, errno);
    }
    std::vector<unsigned char> bytes;
    // The size is only a hint: the loop reads to the real end.
    bytes.resize(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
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
    return bytes;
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

ProductData ProductFile::load(std::span<const unsigned char> builtin) const {
    auto bytes = readLocked(path_);
    if (!bytes || bytes->empty()) {
        return datapacket::read(builtin);
    }
    return datapacket::read(*bytes);
}

void ProductFile::save(const ProductData& data) const {
    AtomicFileWriter writer(path_);
    xmlpacket::write(data, [&](std::string_view piece) { writer.append(piece); });
    writer.commit();
}

void ProductFile::closeAndSave(ProductTable& table) const {
    table.close();
    if (table.changeCount() != 0 || !exists()) {
        save(table.exportData());
    }
}

}  // namespace consulta::catalogue
