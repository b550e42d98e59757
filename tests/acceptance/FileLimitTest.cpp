// The program under the usual launcher limit of 1024 open files, soft and hard, set before
// anything opens, with more terminals trying to connect than that limit has room for: the
// library takes terminals within its budget and refuses the rest with "server full", and the
// program stays whole: it answers every terminal it took, opens a box, and saves the product
// file. Its own process, since a hard limit once lowered stays lowered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "catalogue/ProductTable.h"
#include "console/MainWindow.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/ProductPacketText.h"
#include "tests/support/WindowParts.h"

using namespace consulta::catalogue;
using namespace consulta::console;
using namespace consulta::testing;

namespace {

constexpr rlim_t kLauncherLimit = 1024;
constexpr int kSimulators = 3;
constexpr int kTerminalsEach = 350;  // 1,050 in all
constexpr int kGenerous = 60000;

const QByteArray kProductFile = QByteArray::fromStdString(
    productPacket(R"(<ROW RowState="4" BarCode="789" Produto="CAFE" Preco="12.9"/>)"));

// Before QApplication: from here on nothing in this process may hold more than 1024 files.
bool limitOpenFiles() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < kLauncherLimit) {
        return false;
    }
    limit.rlim_cur = limit.rlim_max = kLauncherLimit;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// One terminal of the test's own, connected from this process and read without blocking, so
// the program's timers go on while the test waits for its first frame.
class LateTerminal {
public:
    explicit LateTerminal(quint16 port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LateTerminal() { ::close(fd_); }
    LateTerminal(const LateTerminal&) = delete;
    LateTerminal& operator=(const LateTerminal&) = delete;

    bool connected() const { return connected_; }
    // What the server sent so far; `closed` once it ended the connection.
    const QByteArray& received() {
        char chunk[256];
        for (ssize_t got; (got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT)) != 0;) {
            if (got < 0) {
                closed_ = errno != EAGAIN && errno != EWOULDBLOCK;
                return received_;
            }
            received_.append(chunk, static_cast<int>(got));
        }
        closed_ = true;
        return received_;
    }
    bool closed() const { return closed_; }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    QByteArray received_;
};

// termsim load's report: connected N/M, sent N, answered N.
struct LoadReport {
    int connected = -1;
    int sent = -1;
    int answered = -1;
};

LoadReport readReport(const QByteArray& output) {
    LoadReport report;
    const QString text = QString::fromUtf8(output);
    const auto number = [&](const QString& pattern) {
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    report.connected = number(QStringLiteral("connected (\\d+)/"));
    report.sent = number(QStringLiteral("\\bsent (\\d+)"));
    report.answered = number(QStringLiteral("\\banswered (\\d+)"));
    return report;
}

}  // namespace

class FileLimitTest : public QObject {
    Q_OBJECT
public:
    explicit FileLimitTest(bool limited) : limited_(limited) {}

private:
    bool limited_;

private slots:
    void moreTerminalsThanTheLimitHoldsLeaveTheProgramWhole() const {
        if (!limited_) {
            QSKIP("the open-file limit could not be set to 1024");
        }
        LoopbackShop shop(kProductFile);
        QVERIFY(shop.built());
        QVERIFY(shop.startService());

        // Each simulator holds its own terminals' descriptors, within its own 1024.
        std::vector<QProcess*> simulators;
        simulators.reserve(kSimulators);
        for (int i = 0; i < kSimulators; ++i) {
            simulators.push_back(&shop.startTerminal(
                {QStringLiteral("load"), QStringLiteral("--terminals"), QString::number(kTerminalsEach),
                 QStringLiteral("--rate"), QStringLiteral("3"), QStringLiteral("--duration"),
                 QStringLiteral("12"), QStringLiteral("--timeout"), QStringLiteral("20")}));
        }
        // Settled: the same count over a whole second.
        int taken = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const int now = shop.connectedCount();
                QTest::qWait(1000);
                taken = shop.connectedCount();
                return taken > 0 && taken == now;
            }(),
            kGenerous);
        // Most of the limit goes to terminals; the reserve stays with the rest of the program.
        QVERIFY2(taken >= 800 && taken <= 1024 - 64, qPrintable(QString::number(taken)));

        // The shop points the library at its port through the environment.
        LateTerminal late(static_cast<quint16>(qEnvironmentVariableIntValue("TERMLINK_PORT")));
        QVERIFY(late.connected());
        QTRY_VERIFY_WITH_TIMEOUT((late.received(), late.closed()), kGenerous);
        QCOMPARE(late.received(), QByteArray("ERROR\tserver full\n"));

        // A box opens (and runs its own loop, ticks and all) while the table is full.
        QTest::mouseClick(&part<QPushButton>(shop.window(), "BtnProdutos"), Qt::LeftButton);
        part<QLineEdit>(shop.window(), "EdtPesquisar").clear();
        QTest::mouseClick(&part<QPushButton>(shop.window(), "BtnPesquisar"), Qt::LeftButton);
        QCOMPARE(shop.boxes(), QStringList{QStringLiteral("Por favor, entre com o Código do produto.")});

        // Every terminal that was taken in was answered, every query it sent.
        int connected = 0;
        for (QProcess* simulator : simulators) {
            QTRY_COMPARE_WITH_TIMEOUT(simulator->state(), QProcess::NotRunning, kGenerous);
            const QByteArray output = simulator->readAllStandardOutput();
            const LoadReport report = readReport(output);
            QVERIFY2(report.sent > 0 && report.answered == report.sent, output.constData());
            connected += report.connected;
        }
        QCOMPARE(connected, taken);

        // And the product file is saved.
        ProductTable& table = shop.program().table();
        table.first();
        table.edit();
        table.setFieldText(ProductField::Description, u"CAFE FORTE");
        table.post();
        QVERIFY(shop.program().shutDown());
        QFile saved(shop.productFilePath());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("Produto=\"CAFE FORTE\""));
    }
};

int main(int argc, char** argv) {
    const bool limited = limitOpenFiles();
    QApplication app(argc, argv);
    FileLimitTest test(limited);
    return QTest::qExec(&test, argc, argv);
}

#include "FileLimitTest.moc"
