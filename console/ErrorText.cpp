#include "console/ErrorText.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <QFileInfo>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "common/Errors.h"

namespace consulta::console {

namespace {

QString kindName(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
    // The box names our own failures by their class alone, as the operator knows them.
    if (name.startsWith(QStringLiteral("consulta::"))) {
        name = name.section(QStringLiteral("::"), -1);
    }
    return name;
}

QString executableName() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', -1);
}

// The module is named by the file that holds the code; glibc names the main program by
// argv[0], which may be a link, so the executable is taken from the kernel instead.
struct CodeLocation {
    QString module;
    std::uintptr_t offset = 0;
};

CodeLocation locate(const void* address) {
    CodeLocation location{executableName(), 0};
    Dl_info info{};
    Dl_info self{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
        return location;
    }
    location.offset =
        reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    const bool inExecutable = dladdr(reinterpret_cast<const void*>(&executableName), &self) != 0 &&
                              self.dli_fbase == info.dli_fbase;
    if (!inExecutable && info.dli_fname != nullptr && *info.dli_fname != '\0') {
        location.module = QString::fromLocal8Bit(info.dli_fname).section('/', -1);
    }
    return location;
}

}  // namespace

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.') {
        return message + u'.';
    }
    return message;
}

QString fatalErrorText(const std::exception& error) {
    const auto* systemError = dynamic_cast<const common::SystemError*>(&error);
    const CodeLocation location = locate(systemError != nullptr ? systemError->origin() : nullptr);
    QString message = QString::fromUtf8(error.what());
    if (!message.isEmpty() && !message.endsWith(u'.')) {
        message += u'.';
    }
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4\n")
        .arg(kindName(error), location.module,
             QStringLiteral("%1").arg(static_cast<quint32>(location.offset), 8, 16, QChar(u'0')).toUpper(),
             message);
}

}  // namespace consulta::console
