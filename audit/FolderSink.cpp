#include "audit/FolderSink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace consulta::audit {

namespace {

// strerror_r: the writer's thread and the user interface's may both ask.
std::string reasonOf(int error) {
    char text[256];
    return ::strerror_r(error, text, sizeof text);
}

// The last byte of an open file, or 0 when it is empty or cannot be read.
char lastByteOf(int fd, off_t size) {
    char last = 0;
    return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 ? last : char(0);
}

}  // namespace

FolderSink::FolderSink(std::string folder) : folder_(std::move(folder)) {}

std::string FolderSink::makeFolder() const {
    // 0777 and 0666 below: the umask decides, as for any file the user makes.
    if (::mkdir(folder_.c_str(), 0777) != 0 && errno != EEXIST) {
        return "a pasta " + folder_ + " não pôde ser criada: " + reasonOf(errno);
    }
    return {};
}

bool FolderSink::holdsPathOf(const std::string& name) const {
    struct stat held {};
    struct stat named {};
    return file_.valid() && name == openName_ && ::fstat(file_.get(), &held) == 0 &&
           ::stat(pathOf(name).c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void FolderSink::letGo() {
    file_.reset();
    openName_.clear();
}

OpenedFile FolderSink::open(const std::string& name) {
    OpenedFile opened;
    const std::string path = pathOf(name);
    if (!holdsPathOf(name)) {
        // Lines written on would go where nobody reads them (a renamed or unmounted folder).
        const bool heldAnother = file_.valid() && name == openName_;
        letGo();
        if (std::string error = makeFolder(); !error.empty()) {
            opened.error = std::move(error);
            return opened;
        }
        // Read as well, for its last byte. Non-blocking, so a FIFO put in a day file's place is
        // refused rather than waited on.
        common::UniqueFd fd(
            ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
        if (!fd.valid()) {
            opened.error = path + " não pôde ser aberto: " + reasonOf(errno);
            return opened;
        }
        file_ = std::move(fd);
        openName_ = name;
        if (heldAnother) {
            opened.reopened = "o arquivo aberto não estava mais em " + path +
                              " (a pasta foi renomeada, removida ou desmontada); o registro continua em um "
                              "arquivo novo nesse caminho";
        }
    }
    struct stat status {};
    if (::fstat(file_.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        letGo();
        opened.error = path + " não é um arquivo comum";
        return opened;
    }
    if (status.st_size == 0) {
        opened.end = FileEnd::Empty;
    } else {
        opened.end = lastByteOf(file_.get(), status.st_size) == '\n' ? FileEnd::LineEnd : FileEnd::CutLine;
    }
    return opened;
}

SinkResult FolderSink::append(std::string_view bytes) {
    SinkResult result;
    if (!file_.valid()) {
        result.error = pathOf(openName_) + " não está aberto";
        return result;
    }
    while (result.ok() && result.written < bytes.size()) {
        const ssize_t done =
            ::write(file_.get(), bytes.data() + result.written, bytes.size() - result.written);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            result.error =
                pathOf(openName_) + " não pôde ser gravado: " + reasonOf(done < 0 ? errno : ENOSPC);
            letGo();  // opened afresh next time, which finds a removed file or folder
        } else {
            result.written += static_cast<std::size_t>(done);
        }
    }
    return result;
}

std::string FolderSink::sync() {
    if (file_.valid() && ::fdatasync(file_.get()) != 0) {
        const int error = errno;
        const std::string path = pathOf(openName_);
        letGo();
        return "o disco não confirmou o que foi gravado em " + path + " (fdatasync): " + reasonOf(error);
    }
    return {};
}

std::vector<std::string> FolderSink::fileNames() {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(folder_.c_str()), ::closedir);
    if (!folder) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

std::string FolderSink::remove(const std::string& name) {
    const std::string path = pathOf(name);
    struct stat status {};
    // Only a plain file of ours, never what a link points to.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    if (::unlink(path.c_str()) != 0) {
        return path + " não pôde ser removido: " + reasonOf(errno);
    }
    if (name == openName_) {
        letGo();
    }
    return {};
}

}  // namespace consulta::audit
