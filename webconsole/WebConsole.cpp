#include "webconsole/WebConsole.h"

#include <exception>
#include <filesystem>
#include <optional>

#include "access/AccessFile.h"
#include "access/ServerCertificate.h"
#include "common/SystemLocalClock.h"
#include "host/ImportFolder.h"
#include "host/ProductSession.h"
#include "host/ProgramWiring.h"
#include "service/ActivityLog.h"
#include "webconsole/AccessSection.h"
#include "webconsole/ListenSettings.h"
#include "webconsole/ListsSection.h"
#include "webconsole/MonitorSection.h"
#include "webconsole/ProductsSection.h"
#include "webconsole/ReportsSection.h"
#include "webconsole/ShopMetrics.h"
#include "webconsole/TerminalsSection.h"

namespace consulta::webconsole {

namespace {

void say(service::ActivityLog& log, const QString& line) {
    log.appendLine(line.toStdU16String());
}

QString failureLine(const QString& reason) {
    return QStringLiteral("Console web não iniciada: ") + reason;
}

// The machine's own names and addresses are allowed by the check itself.
std::vector<std::string> configuredHostNames(const QStringList& extra) {
    std::vector<std::string> names;
    for (const QString& name : extra) {
        names.push_back(name.toStdString());
    }
    return names;
}

// The parts of the API, each over the part of the program it works on.
void addSections(ConsoleRoutes& routes, const ShopControls& shop) {
    static const common::SystemLocalClock clock;
    routes.addSection(
        std::make_unique<MonitorSection>(shop.log, shop.service, shop.session.record(), shop.guard));
    routes.addSection(
        std::make_unique<TerminalsSection>(shop.link, shop.service, shop.session.record(), clock));
    routes.addSection(std::make_unique<ListsSection>(shop.wiring.importFolder(), &shop.session.record(),
                                                     shop.log, shop.guard));
    routes.addSection(std::make_unique<ReportsSection>(
        audit::AuditTrail::folderBeside(shop.session.file().folder()), &shop.session.record(), shop.guard));
    const std::string accessPath = access::AccessFile::besideProductFile(shop.session.file().path()).path();
    routes.addSection(std::make_unique<AccessSection>(accessPath, shop.log, &shop.session.record()));
    routes.addSection(std::make_unique<ProductsSection>(shop.session, shop.operatorActivity, shop.guard));
}

// A list sent is written to a file as it comes, up to the lists' own cap, in the data folder
// (the import folder's file system): never held whole in memory.
BodyStreaming listsStreamed(const ShopControls& shop) {
    BodyStreaming streaming;
    streaming.streams = &ListsSection::streamsBodyOf;
    streaming.spoolFolder = shop.session.file().folder();
    streaming.maxBody = shop.wiring.importFolder().maxListBytes();
    return streaming;
}

}  // namespace

WebConsole::WebConsole(std::unique_ptr<ConsoleRoutes> routes, std::unique_ptr<ConsoleServer> server)
    : routes_(std::move(routes)), server_(std::move(server)) {}

std::unique_ptr<WebConsole> WebConsole::startedFor(const ShopControls& shop) {
    const std::string& productPath = shop.session.file().path();
    service::ActivityLog& log = shop.log;
    QString error;
    const std::optional<ListenSettings> settings = ListenSettings::fromEnvironment(error);
    if (!settings) {
        say(log, failureLine(error));
        return nullptr;
    }
    if (settings->port == 0 && !settings->anyPort) {
        return nullptr;
    }
    const std::string folder =
        std::filesystem::path(access::AccessFile::besideProductFile(productPath).path())
            .parent_path()
            .string();
    const access::CertificateFiles files = access::ServerCertificate::inFolder(folder);
    access::MadeCertificate certificate;
    try {
        certificate = access::ServerCertificate::ensure(files, access::ServerCertificate::machineNames(),
                                                        access::ServerCertificate::machineAddresses());
        if (!certificate.made) {
            certificate.fingerprint = access::ServerCertificate::fingerprintOf(files.certificatePath);
        }
    } catch (const std::exception& failure) {
        say(log, failureLine(QString::fromLocal8Bit(failure.what())));
        return nullptr;
    }
    const QSslConfiguration tls = ConsoleServer::tlsFromFiles(QString::fromStdString(files.certificatePath),
                                                              QString::fromStdString(files.keyPath), error);
    if (tls.isNull()) {
        say(log, failureLine(error));
        return nullptr;
    }
    auto routes =
        std::make_unique<ConsoleRoutes>(access::AccessFile::besideProductFile(productPath).path(), log);
    routes->setRecord(&shop.session.record());
    addSections(*routes, shop);
    routes->setMetrics([shop] { return metricsText(shop); });
    ConsoleRoutes* const answering = routes.get();
    auto server = std::make_unique<ConsoleServer>(
        tls, http::HostNames(configuredHostNames(settings->extraHostNames)),
        [answering](const PeerRequest& peer, const Respond& respond) { answering->answer(peer, respond); },
        ConnectionLimits{}, listsStreamed(shop));
    if (!server->listen(settings->bindAddress, settings->anyPort ? 0 : settings->port)) {
        say(log, failureLine(QStringLiteral("porta %1: %2").arg(settings->port).arg(server->errorString())));
        return nullptr;
    }
    if (certificate.made) {
        say(log, QStringLiteral("Console web: certificado próprio criado em %1")
                     .arg(QString::fromStdString(files.certificatePath)));
    }
    say(log, QStringLiteral("Console web em https://%1:%2/ (certificado SHA-256 %3)")
                 .arg(settings->bindAddress == QHostAddress(QHostAddress::Any)
                          ? QString::fromStdString(access::ServerCertificate::machineNames().front())
                          : settings->bindAddress.toString())
                 .arg(server->serverPort())
                 .arg(QString::fromStdString(certificate.fingerprint)));
    return std::unique_ptr<WebConsole>(new WebConsole(std::move(routes), std::move(server)));
}

}  // namespace consulta::webconsole
