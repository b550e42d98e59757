#include "server/ServerProgram.h"

#include <QCoreApplication>
#include <QLocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

#include "catalogue/Errors.h"
#include "host/ExitStatus.h"
#include "host/HeadlessService.h"
#include "host/LocaleSettings.h"
#include "host/ProgramWiring.h"
#include "host/StandardError.h"
#include "host/TerminationSignals.h"
#include "server/SystemdNotifier.h"
#include "webconsole/WebConsole.h"

#include "resources/BuiltinTable.h"

namespace consulta::server {

namespace exitstatus = host::exitstatus;

namespace {

// A packet error names no file; a server's one line must say which.
QString reasonText(const std::exception& error, const std::string& path) {
    QString text = QString::fromLocal8Bit(error.what());
    if (dynamic_cast<const catalogue::FileError*>(&error) != nullptr) {
        return text;
    }
    return QString::fromStdString(path) + QStringLiteral(": ") + text;
}

}  // namespace

ServerProgram::ServerProgram(link::TerminalLink& link, catalogue::ProductFile file,
                             std::span<const unsigned char> builtin)
    : link_(link), session_(std::move(file), builtin) {}

int ServerProgram::openProducts() {
    try {
        if (!session_.claim()) {
            host::writeErrorLine(session_.fileInUseText());
            return exitstatus::kFileInUse;
        }
        session_.open(host::regionalSettingsOf(QLocale()));
    } catch (const std::exception& error) {
        host::writeErrorLine(reasonText(error, session_.file().path()));
        return exitstatus::kNotStarted;
    }
    // The built-in table, if it was the one read, is not read again.
    resources::releaseBuiltinInitialTablePages();
    return exitstatus::kNormalEnd;
}

int ServerProgram::saveAtEnd() {
    try {
        const catalogue::ProductFile::SaveOutcome outcome = session_.closeAndSave();
        if (outcome.kind == catalogue::ProductFile::SaveOutcome::Kind::SavedBeside) {
            host::writeErrorLine(session_.keptFileText(outcome));
        }
    } catch (const std::exception& error) {
        host::writeErrorLine(QString::fromLocal8Bit(error.what()));
        return exitstatus::kSaveFailed;
    }
    return exitstatus::kNormalEnd;
}

int ServerProgram::run() {
    // The log's reader may go away (a pipe to head, a journal restarted): a line it misses is
    // no reason to end the run unsaved, so the write fails instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    // From here on a signal ends the loop, and the save after it runs whole; SIGHUP compacts
    // the change journal into the product file and the run goes on.
    std::optional<host::TerminationSignals> terminationSignals;
    try {
        terminationSignals.emplace([] { QCoreApplication::exit(exitstatus::kNormalEnd); },
                                   [this] { compactOnRequest(); });
    } catch (const std::exception& error) {
        host::writeErrorLine(QString::fromLocal8Bit(error.what()));
        return exitstatus::kNotStarted;
    }
    if (const int refused = openProducts(); refused != exitstatus::kNormalEnd) {
        return refused;
    }
    bool serving = false;
    // A refused start's box would only repeat the log line: the link has said why on standard
    // error, and the exit status says the rest.
    host::HeadlessService service(link_, session_.table(), stdout, [&serving](std::u16string_view text) {
        if (serving) {
            host::writeErrorLine(QStringView(text).toString());
        }
    });
    // The same record, import folder and journal lines as the window's, into the log.
    const host::NoOperator noOperator;
    std::optional<host::ProgramWiring> wiring;
    wiring.emplace(session_, service.service(), service.log(), noOperator, service.guard());
    // The web console goes before the wiring and the save: what it changes is in the table by then.
    std::unique_ptr<webconsole::WebConsole> webConsole = webconsole::WebConsole::startedFor(
        {session_, service.service(), service.log(), link_, noOperator, service.guard(), *wiring});
    try {
        service.initializeLink();
        serving = service.start();
    } catch (const std::exception& error) {
        host::writeErrorLine(QString::fromLocal8Bit(error.what()));
    }
    if (!serving) {
        return exitstatus::kServiceNotStarted;
    }
    SystemdNotifier systemd;
    systemd.ready();
    if (servingHook_) {
        servingHook_();
    }
    int status = exitstatus::kNormalEnd;
    if (!terminationSignals->received()) {
        status = QCoreApplication::exec();
    }
    systemd.stopping();
    webConsole.reset();
    wiring.reset();
    const int saved = saveAtEnd();
    if (saved != exitstatus::kNormalEnd) {
        return saved;
    }
    if (status == exitstatus::kNormalEnd && session_.recordUnwrittenAtEnd()) {
        return exitstatus::kRecordNotWritten;
    }
    return status;
}

void ServerProgram::compactOnRequest() {
    try {
        session_.compact();
    } catch (const std::exception& error) {
        host::writeErrorLine(QString::fromLocal8Bit(error.what()));
    }
}

}  // namespace consulta::server
