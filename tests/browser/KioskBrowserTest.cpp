// The kiosk page in a real browser against the real window over the real library: headless
// Chromium (driven by kiosk_browser.py) opens the page from the web port, a scanner's keys
// ask for products, the operator sends a message and stops and starts the service, and the
// page shows each as a customer sees it. Screenshots of each screen land in the folder
// KIOSK_SCREENSHOTS names (the build's tests/kiosk-screenshots unless set).
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "console/MainWindow.h"
#include "console/TerminalList.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/FreePort.h"
#include "tests/support/ProductPacketText.h"
#include "tests/support/WindowParts.h"

using namespace consulta::console;
using namespace consulta::testing;

namespace {

// \xC9 and \xC3 are the single Latin-1 bytes of É and Ã, which the page must show as those
// letters. The prices cover two rules of display: 12.9 becomes R$ 12,90, with two decimals, and
// 1299 becomes R$ 1.299,00, with a point for the thousands.
const QByteArray kProducts = QByteArray::fromStdString(productPacket(
    "<ROW RowState=\"4\" BarCode=\"7891000100103\" Produto=\"CAF\xC9 TORRADO 500G\" Preco=\"12.9\"/>"
    "<ROW RowState=\"4\" BarCode=\"2000000000015\" Produto=\"P\xC3O DE QUEIJO KG\" Preco=\"1299\"/>"));

constexpr int kGenerous = 20000;

// Tablet portrait (10 inch, CSS pixels) and a 1080p screen.
const QJsonArray kTablet{800, 1280};
const QJsonArray kFullHd{1920, 1080};

// The browser helper: one JSON command a line in, one answer a line out. Waiting for an
// answer runs the event loop, so the window's timers go on serving the page meanwhile.
class Browser {
public:
    bool start() {
        // The helper's error output goes straight to the test's own, so its standard output
        // carries nothing but answers.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KIOSK_PYTHON), {QStringLiteral(KIOSK_BROWSER_SCRIPT)});
        // The helper speaks first: its opening line must hold the value "ready". Starting the
        // process gets ten seconds, the browser behind it up to sixty more.
        return process_.waitForStarted(10000) && answer(60000).value(QStringLiteral("value")) == "ready";
    }
    // The helper is asked to quit and is killed only if it has not ended after 15 seconds. Waiting
    // here matters because a QProcess destroyed while running kills its child at once.
    ~Browser() {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("{\"quit\": true}\n");
            if (!process_.waitForFinished(15000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    // The command's value; a test failure (and a null value) when it failed.
    QJsonValue call(const QJsonObject& command, int timeoutMs = 30000) {
        // Compact JSON has no line breaks, which keeps a command to the one line the helper
        // expects.
        process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        // Answers carry no mark of the command they belong to, so each is read before the next
        // command is written.
        const QJsonObject reply = answer(timeoutMs);
        // A timeout gives an empty object, in which "ok" is missing and reads as false, so it
        // takes this path too, with an empty error text. The failure is only a warning here; the
        // null value then fails the comparison of a caller that checks it.
        if (!reply.value(QStringLiteral("ok")).toBool()) {
            lastError_ = reply.value(QStringLiteral("error")).toString();
            qWarning("browser: %s for %s", qPrintable(lastError_),
                     QJsonDocument(command).toJson(QJsonDocument::Compact).constData());
            return {};
        }
        return reply.value(QStringLiteral("value"));
    }
    // The helper does the waiting. This side allows ten seconds more, 20000 ms for the default of
    // 10, so that the helper's own "not shown" arrives before the wait for it is given up.
    bool shows(const QString& screen, int withinSeconds = 10) {
        return call({{QStringLiteral("screen"), screen}, {QStringLiteral("within"), withinSeconds}},
                    (withinSeconds + 10) * 1000) == screen;
    }
    QString text(const QString& selector) { return call({{QStringLiteral("text"), selector}}).toString(); }
    void keys(const QString& typed) { call({{QStringLiteral("keys"), typed}}); }

private:
    QJsonObject answer(int timeoutMs) {
        // Waits for a whole line, since half an answer would not parse. Text that is not a JSON
        // object ends as an empty object, just like a timeout.
        const bool came = QTest::qWaitFor([&] { return process_.canReadLine(); }, timeoutMs);
        return came ? QJsonDocument::fromJson(process_.readLine()).object() : QJsonObject{};
    }

    QProcess process_;
    QString lastError_;
};

}  // namespace

// One page stays open through all the functions, which run in order, so each begins on the screen
// the one before left. The page keeps its connection until the service is stopped in the last
// function.
class KioskBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        webPort_ = freeLoopbackPort();
        shop_ = std::make_unique<LoopbackShop>(kProducts);
        QVERIFY(shop_->built());
        // Has to be in the environment before startService, since the page is opened on this port.
        qputenv("TERMLINK_WEB_PORT", QByteArray::number(webPort_));
        QVERIFY(shop_->startService());
        shots_ = qEnvironmentVariable("KIOSK_SCREENSHOTS", QCoreApplication::applicationDirPath() +
                                                               QStringLiteral("/kiosk-screenshots"));
        QVERIFY(QDir().mkpath(shots_));
        QVERIFY2(browser_.start(),
                 "headless Chromium did not start (chromium, chromium-driver, python3-selenium)");
        const QString page = QStringLiteral("http://127.0.0.1:%1/?tempo=2").arg(webPort_);
        // A successful open answers with the address itself; a failed one gives an empty string
        // and fails here.
        QCOMPARE(
            browser_.call({{QStringLiteral("open"), page}, {QStringLiteral("size"), kTablet}}).toString(),
            page);
    }
    void cleanupTestCase() { shop_.reset(); }

    void thePageIsAConnectedTerminal() {
        QVERIFY(browser_.shows(QStringLiteral("idle")));
        QCOMPARE(browser_.text(QStringLiteral("#idle h1")),
                 QStringLiteral("Passe o código de barras no leitor"));
        // The page counts as a terminal like any other: first in the library, then, after its own
        // wait, in the window's list.
        QTRY_COMPARE_WITH_TIMEOUT(shop_->connectedCount(), 1, kGenerous);
        auto& terminals = part<TerminalList>(shop_->window(), "ListTerms");
        QTRY_COMPARE_WITH_TIMEOUT(terminals.count(), 1, kGenerous);
        QCOMPARE(terminals.item(0)->text(), entry());
        shot(QStringLiteral("idle"));
    }

    // Keys and then Enter, as a keyboard-wedge scanner types; a stray Tab first changes nothing.
    void aScannedBarcodeShowsItsDescriptionAndPrice() {
        browser_.keys(QStringLiteral("\t7891000100103\n"));
        QVERIFY(browser_.shows(QStringLiteral("answer")));
        QCOMPARE(browser_.text(QStringLiteral("#description")), QStringLiteral("CAFÉ TORRADO 500G"));
        QCOMPARE(browser_.text(QStringLiteral("#price")), QStringLiteral("R$ 12,90"));
        // The log keeps the plain 12.9 while the page shows R$ 12,90. The line may come after the
        // page has changed, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(
            shop_->logLines().contains(entry() + QStringLiteral(" -> 7891000100103|CAFÉ TORRADO 500G|12.9")),
            kGenerous);
        shot(QStringLiteral("answer"));
        browser_.keys(QStringLiteral("2000000000015\n"));
        // The answer screen may still be up from the first scan, so waiting for it would prove
        // nothing. The new price is what tells that the second answer has come.
        QTRY_COMPARE_WITH_TIMEOUT(browser_.text(QStringLiteral("#price")), QStringLiteral("R$ 1.299,00"),
                                  kGenerous);
        QCOMPARE(browser_.text(QStringLiteral("#description")), QStringLiteral("PÃO DE QUEIJO KG"));
    }

    void anUnknownBarcodeShowsNotFound() {
        browser_.keys(QStringLiteral("7890000000000\n"));
        QVERIFY(browser_.shows(QStringLiteral("notfound")));
        QCOMPARE(browser_.text(QStringLiteral("#notfound h1")), QStringLiteral("Produto não encontrado"));
        QCOMPARE(browser_.text(QStringLiteral("#notfound .hint")),
                 QStringLiteral("Peça ajuda a um funcionário da loja."));
        QTRY_VERIFY_WITH_TIMEOUT(
            shop_->logLines().contains(entry() + QStringLiteral(" -> 7890000000000|PRODUTO NAO ENCONTRADO")),
            kGenerous);
        shot(QStringLiteral("notfound"));
    }

    // ?tempo=2: the answer stays two seconds, then the idle screen is back, well before the
    // six seconds it stays without the option.
    void theAnswerGivesWayToIdleAfterItsTime() {
        browser_.keys(QStringLiteral("7891000100103\n"));
        QVERIFY(browser_.shows(QStringLiteral("answer")));
        // Four seconds lie between the two times: a page that ignored tempo=2 would still show the
        // answer when this wait ends.
        QVERIFY(browser_.shows(QStringLiteral("idle"), 4));
    }

    void theNumberPadAsksForATypedCode() {
        browser_.call({{QStringLiteral("click"), QStringLiteral("#typeCode")}});
        for (const QChar digit : QStringLiteral("7891000100103")) {
            // Each key of the pad is found by its data-key, so 13 clicks build the code one digit
            // at a time.
            browser_.call({{QStringLiteral("click"), QStringLiteral("[data-key=\"%1\"]").arg(digit)}});
        }
        // Checked before "go" is pressed, so a lost or doubled digit shows up here and not as a
        // wrong answer.
        QCOMPARE(browser_.text(QStringLiteral("#typed")), QStringLiteral("7891000100103"));
        browser_.call({{QStringLiteral("click"), QStringLiteral("[data-key=\"go\"]")}});
        QVERIFY(browser_.shows(QStringLiteral("answer")));
        QCOMPARE(browser_.text(QStringLiteral("#price")), QStringLiteral("R$ 12,90"));
    }

    void aMessageFromTheMessagePageIsShownForItsTime() {
        MainWindow& window = shop_->window();
        auto& terminals = part<TerminalList>(window, "ListTerms");
        QTRY_COMPARE_WITH_TIMEOUT(terminals.count(), 1, kGenerous);
        // The message goes to the terminal picked in the list, so the page's entry is clicked
        // before the message page is opened.
        QTest::mouseClick(terminals.viewport(), Qt::LeftButton, {},
                          terminals.visualItemRect(terminals.item(0)).center());
        QTest::mouseClick(&part<QPushButton>(window, "BtnMensagens"), Qt::LeftButton);
        part<QLineEdit>(window, "EdtLine1").setText(QStringLiteral("PROMOÇÃO DE HOJE"));
        part<QLineEdit>(window, "EdtLine2").setText(QStringLiteral("CAFÉ COM 10% OFF"));
        // The page has to show the message within these three seconds and be idle again within the
        // ten allowed below.
        part<QLineEdit>(window, "EdtTimeEx").setText(QStringLiteral("3"));
        QTest::mouseClick(&part<QPushButton>(window, "BtnMsgSend"), Qt::LeftButton);
        QVERIFY(browser_.shows(QStringLiteral("message")));
        QCOMPARE(browser_.text(QStringLiteral("#line1")), QStringLiteral("PROMOÇÃO DE HOJE"));
        QCOMPARE(browser_.text(QStringLiteral("#line2")), QStringLiteral("CAFÉ COM 10% OFF"));
        QVERIFY(shop_->logLines().contains(entry() + QStringLiteral(" -> Mensagem enviada ao Terminal")));
        shot(QStringLiteral("message"));
        QVERIFY(browser_.shows(QStringLiteral("idle"), 10));
        part<QPushButton>(window, "BtnMonitora").click();
    }

    void stopShowsOutOfServiceAndStartBringsThePageBack() {
        auto& startStop = part<QPushButton>(shop_->window(), "BtnIniciar");
        // The same button starts and stops the service, and its caption names what the next click
        // does: "Iniciar" means stopped.
        startStop.click();
        QCOMPARE(startStop.text(), QStringLiteral("Iniciar"));
        QVERIFY(browser_.shows(QStringLiteral("offline")));
        QCOMPARE(browser_.text(QStringLiteral("#offline h1")),
                 QStringLiteral("Consulta de preços fora de serviço"));
        shot(QStringLiteral("offline"));
        QVERIFY(shop_->startService());
        // Nothing reloads the page; it has to find the service again by itself, so it gets 30
        // seconds instead of the usual 10.
        QVERIFY(browser_.shows(QStringLiteral("idle"), 30));
        auto& terminals = part<TerminalList>(shop_->window(), "ListTerms");
        // The scan waits until the window lists the returned page, so that the keys are typed on a
        // connected terminal.
        QTRY_COMPARE_WITH_TIMEOUT(terminals.count(), 1, kGenerous);
        browser_.keys(QStringLiteral("7891000100103\n"));
        QVERIFY(browser_.shows(QStringLiteral("answer")));
    }

private:
    // The page's entry in "Terminais Conectados": its address and its socket number.
    QString entry() const {
        // Asked for at each call and not kept, because the page can come back on another socket.
        // With no terminal the entry ends in -1, which matches no line, where first() on an empty
        // list would not be allowed.
        const QList<int> sockets = shop_->connectedSockets();
        return QStringLiteral("127.0.0.1:%1").arg(sockets.isEmpty() ? -1 : sockets.first());
    }
    // The screen shown now, on a tablet held upright and on a 1080p screen.
    void shot(const QString& name) {
        browser_.call({{QStringLiteral("shot"), shots_ + QStringLiteral("/kiosk-tablet-%1.png").arg(name)}});
        browser_.call({{QStringLiteral("size"), kFullHd}});
        browser_.call({{QStringLiteral("shot"), shots_ + QStringLiteral("/kiosk-1080p-%1.png").arg(name)}});
        // Back to the tablet size, because the functions that follow click and read the page in
        // that layout.
        browser_.call({{QStringLiteral("size"), kTablet}});
    }

    quint16 webPort_ = 0;
    std::unique_ptr<LoopbackShop> shop_;
    Browser browser_;
    QString shots_;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    KioskBrowserTest test;
    // The result is 0 only when every function passed, and it becomes the exit status of the
    // program.
    return QTest::qExec(&test, argc, argv);
}

#include "KioskBrowserTest.moc"
