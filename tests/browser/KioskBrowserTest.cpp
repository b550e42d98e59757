// The kiosk page in a real browser against the real window over the real library: headless
// Chromium (driven by kiosk_browser.py) opens the page from the web port, a scanner's keys
// ask for products, the operator sends a message and stops and starts the service, and the
// page shows each as a customer sees it. Screenshots of each screen land in the folder
// KIOSK_SCREENSHOTS names (the build's tests/kiosk-screenshots unless set).
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "console/MainWindow.h"
#include "console/TerminalList.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/ProductPacketText.h"
#include "tests/support/WindowParts.h"

using namespace consulta::console;
using namespace consulta::testing;

namespace {

// A promotion from yesterday to the day after tomorrow, so it holds whenever the test runs.
QByteArray products() {
    const QDate today = QDate::currentDate();
    const std::string start = today.addDays(-1).toString(QStringLiteral("yyyyMMdd")).toStdString();
    const std::string end = today.addDays(2).toString(QStringLiteral("yyyyMMdd")).toStdString();
    return QByteArray::fromStdString(offerPacket(
        "<ROW RowState=\"4\" BarCode=\"7891000100103\" Produto=\"CAF\xC9 TORRADO 500G\" Preco=\"12.9\"/>"
        "<ROW RowState=\"4\" BarCode=\"2000000000015\" Produto=\"P\xC3O DE QUEIJO KG\" Preco=\"1299\"/>"
        "<ROW RowState=\"4\" BarCode=\"7891000315507\" Produto=\"CAFE 500G\" Preco=\"12.9\" "
        "PrecoPromocional=\"9.9\" InicioPromocao=\"" +
        start + "\" FimPromocao=\"" + end +
        "\" Unidade=\"g\" Quantidade=\"500\"/>"
        "<ROW RowState=\"4\" BarCode=\"7891000100127\" Produto=\"&lt;img src=x onerror=alert(1)&gt;\" "
        "Preco=\"3\" Unidade=\"m2\" Quantidade=\"0.125\"/>"
        "<ROW RowState=\"4\" BarCode=\"010085\" Produto=\"QUEIJO PRATO KG\" Preco=\"29.9\" "
        "Pesavel=\"TRUE\"/>"));
}
// The counter scale's labels: item code of 6 digits and the weight in grams.
constexpr char kLabelLayout[] = "2CCCCCCWWWWWD";

constexpr int kGenerous = 20000;

// Tablet portrait (10 inch, CSS pixels) and a 1080p screen.
const QJsonArray kTablet{800, 1280};
const QJsonArray kFullHd{1920, 1080};

// The page counts a link that brought no frame for this long as dead.
constexpr int kSilentLinkMs = 20000;
// How soon after the service is back the page is connected again.
constexpr int kRecoveryMs = 5000;
// Slack for the browser and a loaded machine on top of those bounds.
constexpr int kMarginMs = 3000;

struct ScreenSize {
    int width;
    int height;
    bool landscape() const { return width > height; }
    QJsonArray json() const { return {width, height}; }
    QByteArray name() const { return QByteArray::number(width) + 'x' + QByteArray::number(height); }
};
// An 8-inch 16:10 tablet upright is 108 mm across its 800 CSS pixels: 20 mm are 149 of them.
constexpr double kEightInch20Mm = 20.0 * 800 / 107.7;

// Phones, 7-, 8- and 10-inch tablets both ways, and a PC's screen.
const ScreenSize kScreenSizes[] = {{360, 640},  {600, 1024}, {800, 1280}, {1024, 600},
                                   {1280, 800}, {1366, 768}, {1920, 1080}};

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

class KioskBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("CONSULTA_BALANCA", kLabelLayout);
        shop_ = std::make_unique<LoopbackShop>(products());
        QVERIFY(shop_->built());
        qputenv("TERMLINK_WEB_PORT", "any");
        QVERIFY(shop_->startService());
        webPort_ = shop_->webPort();
        QVERIFY(webPort_ != 0);
        // A stop and a start later in the run come back on the same port, as the shop's do.
        qputenv("TERMLINK_WEB_PORT", QByteArray::number(webPort_));
        shots_ = qEnvironmentVariable("KIOSK_SCREENSHOTS", QCoreApplication::applicationDirPath() +
                                                               QStringLiteral("/kiosk-screenshots"));
        QVERIFY(QDir().mkpath(shots_));
        QVERIFY2(browser_.start(),
                 "headless Chromium did not start (chromium, chromium-driver, python3-selenium)");
        const QString page = QStringLiteral("http://127.0.0.1:%1/?tempo=2").arg(webPort_);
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

    // ?voz=1: the product and its price are spoken in Portuguese; without it, nothing is.
    void theAnswerIsSpokenWhenTheAddressAsksForIt() {
        QCOMPARE(browser_.call({{QStringLiteral("voice"), QStringLiteral("pt-BR")}}), QJsonValue(true));
        for (const bool voice : {false, true}) {
            const QString page =
                QStringLiteral("http://127.0.0.1:%1/?tempo=2%2").arg(webPort_).arg(voice ? "&voz=1" : "");
            browser_.call({{QStringLiteral("open"), page}, {QStringLiteral("size"), kTablet}});
            QVERIFY(browser_.shows(QStringLiteral("idle")));
            browser_.keys(QStringLiteral("2000000000015\n"));
            QVERIFY(browser_.shows(QStringLiteral("answer")));
            browser_.keys(QStringLiteral("7890000000000\n"));
            QVERIFY(browser_.shows(QStringLiteral("notfound")));
            const QJsonValue spoken =
                browser_.call({{QStringLiteral("script"), QStringLiteral("return window.spoken")}});
            const QJsonArray expected =
                voice ? QJsonArray{QStringLiteral("pt-BR: PÃO DE QUEIJO KG. 1299 reais"),
                                   QStringLiteral("pt-BR: Produto não encontrado.")}
                      : QJsonArray{};
            QCOMPARE(spoken.toArray(), expected);
        }
    }

    // A person's keys, or a burst left without Enter, are gone by the time a scan comes: the
    // scan asks for its own code alone. A person's keys and Enter ask for nothing.
    void strayKeysNeverStartALaterScan() {
        openPage(QStringLiteral("?tempo=2"), kTablet);
        struct Case {
            const char* name;
            const char* stray;
            int gapMs;
            int pauseMs;
        };
        const Case cases[] = {
            {"a person's keys just before the scan", "12", 150, 150},
            {"a fast burst without Enter", "12", 0, 300},
            {"a person's key and a Tab", "9\t", 150, 150},
        };
        for (const Case& c : cases) {
            QVERIFY2(browser_.shows(QStringLiteral("idle")), c.name);
            browser_.call(
                {{QStringLiteral("keys"), QString::fromLatin1(c.stray)}, {QStringLiteral("gap"), c.gapMs}});
            QTest::qWait(c.pauseMs);
            browser_.keys(QStringLiteral("7891000100103\n"));
            QVERIFY2(browser_.shows(QStringLiteral("answer")), c.name);
            QCOMPARE(browser_.text(QStringLiteral("#description")), QStringLiteral("CAFÉ TORRADO 500G"));
            QTRY_VERIFY_WITH_TIMEOUT(
                shop_->logLines().last().endsWith(QStringLiteral(" -> 7891000100103|CAFÉ TORRADO 500G|12.9")),
                kGenerous);
            QVERIFY2(browser_.shows(QStringLiteral("idle"), 5), c.name);
        }
        const qsizetype logged = shop_->logLines().size();
        browser_.call(
            {{QStringLiteral("keys"), QStringLiteral("7891000100103\n")}, {QStringLiteral("gap"), 150}});
        QCOMPARE(
            browser_.call({{QStringLiteral("stays"), QStringLiteral("idle")}, {QStringLiteral("for"), 2}}),
            QJsonValue(QStringLiteral("idle")));
        QCOMPARE(shop_->logLines().size(), logged);
    }

    // "Passe o código de barras no leitor" on one line on a screen held sideways; upright,
    // where it takes more than one, no word is left alone on a line.
    void theIdleHeadingStaysWhole() {
        openPage(QStringLiteral("?tempo=2"), kTablet);
        QVERIFY(browser_.shows(QStringLiteral("idle")));
        for (const ScreenSize& size : kScreenSizes) {
            browser_.call({{QStringLiteral("size"), size.json()}});
            const QJsonArray lines =
                browser_.call({{QStringLiteral("lines"), QStringLiteral("#idle h1")}}).toArray();
            QStringList words;
            for (const auto& line : lines) {
                QVERIFY2(line.toString().contains(QLatin1Char(' ')),
                         qPrintable(size.name() + ": a word alone on a line: " + line.toString()));
                words << line.toString();
            }
            QCOMPARE(words.join(QLatin1Char(' ')), QStringLiteral("Passe o código de barras no leitor"));
            if (size.landscape()) {
                QVERIFY2(lines.size() == 1,
                         qPrintable(size.name() + ": " + words.join(QStringLiteral(" / "))));
            }
            shotAt(size, QStringLiteral("idle"));
        }
    }

    // The price as wide as the screen lets it be on every size, the whole answer on the
    // screen: upright, the price spans most of the width; sideways, where the height bounds
    // it, its digits are a fifth of the screen's height. On an 8-inch tablet upright a
    // typical price's digits are at least 20 mm high. A promotion's lines and a price per unit
    // around the price, or a label's weight under it, leave it so.
    void thePriceFitsTheScreenOnEverySize() {
        openPage(QStringLiteral("?tempo=300"), kTablet);
        QVERIFY(browser_.shows(QStringLiteral("idle")));
        for (const auto& [barcode, shown] :
             {std::pair{"7891000100103", "R$ 12,90"}, std::pair{"2000000000015", "R$ 1.299,00"},
              std::pair{"7891000315507", "R$ 9,90"}, std::pair{"2010085025049", "R$ 74,87"}}) {
            const bool typical = std::string_view(barcode) == "7891000100103";
            browser_.keys(QString::fromLatin1(barcode) + QLatin1Char('\n'));
            QTRY_COMPARE_WITH_TIMEOUT(browser_.text(QStringLiteral("#price")), QString::fromUtf8(shown),
                                      kGenerous);
            for (const ScreenSize& size : kScreenSizes) {
                const QByteArray where = size.name() + ", " + shown;
                browser_.call({{QStringLiteral("size"), size.json()}});
                const QJsonObject price =
                    browser_.call({{QStringLiteral("measure"), QStringLiteral("#price")}}).toObject();
                const QJsonObject code =
                    browser_.call({{QStringLiteral("measure"), QStringLiteral("#answerCode")}}).toObject();
                const QJsonObject title =
                    browser_.call({{QStringLiteral("measure"), QStringLiteral("#description")}}).toObject();
                const double width = price.value(QStringLiteral("right")).toDouble() -
                                     price.value(QStringLiteral("left")).toDouble();
                const double digits = price.value(QStringLiteral("digits")).toDouble();
                QVERIFY2(price.value(QStringLiteral("left")).toDouble() >= 0 &&
                             price.value(QStringLiteral("right")).toDouble() <= size.width,
                         where.constData());
                QVERIFY2(title.value(QStringLiteral("top")).toDouble() >= 0 &&
                             code.value(QStringLiteral("bottom")).toDouble() <=
                                 code.value(QStringLiteral("footer")).toDouble(),
                         where.constData());
                const bool spansTheWidth = width >= 0.8 * size.width;
                const bool fillsTheHeight = digits >= 0.2 * size.height;
                QVERIFY2(spansTheWidth || (size.landscape() && fillsTheHeight),
                         qPrintable(QStringLiteral("%1: %2 px wide, digits %3 px high")
                                        .arg(QString::fromLatin1(where))
                                        .arg(width)
                                        .arg(digits)));
                if (typical && size.width == 800 && size.height == 1280) {
                    QVERIFY2(digits >= kEightInch20Mm,
                             qPrintable(QStringLiteral("digits %1 px high").arg(digits)));
                }
                if (typical) {
                    shotAt(size, QStringLiteral("answer"));
                }
            }
        }
    }

    // What a supermarket's customer reads: a promotion's old and new price and its last day, the
    // price per unit, and a weighed label's weight and price per kilogram beside its total; a
    // description that looks like markup stays the text it is. Upright on a phone and a
    // tablet, and on a PC's screen (where each fits, the layout test above).
    void offersUnitPricesAndLabelsAreShownPlainly() {
        openPage(QStringLiteral("?tempo=300"), kTablet);
        QVERIFY(browser_.shows(QStringLiteral("idle")));
        const QString lastDay = QDate::currentDate().addDays(2).toString(QStringLiteral("dd/MM"));
        struct Case {
            const char* name;
            const char* barcode;
            const char* description;
            const char* price;
            const char* promotion;  // "" where the line is not shown
            const char* unitPrice;
            const char* weighed;
        };
        const Case cases[] = {
            {"promotion", "7891000315507", "CAFE 500G", "R$ 9,90", "De R$ 12,90 por R$ 9,90", "R$ 19,80/kg",
             ""},
            {"unit", "7891000100127", "<img src=x onerror=alert(1)>", "R$ 3,00", "", "R$ 24,00/m²", ""},
            {"weighed", "2010085025049", "QUEIJO PRATO KG", "R$ 74,87", "", "", "2,504 kg × R$ 29,90/kg"},
            {"plain", "7891000100103", "CAFÉ TORRADO 500G", "R$ 12,90", "", "", ""},
        };
        for (const Case& c : cases) {
            browser_.keys(QString::fromLatin1(c.barcode) + QLatin1Char('\n'));
            QTRY_COMPARE_WITH_TIMEOUT(browser_.text(QStringLiteral("#answerCode")),
                                      QString::fromLatin1(c.barcode), kGenerous);
            QVERIFY2(browser_.shows(QStringLiteral("answer")), c.name);
            QCOMPARE(
                browser_.call({{QStringLiteral("script"),
                                QStringLiteral("return document.querySelectorAll('#answer img').length")}}),
                QJsonValue(0));
            const bool plain = std::string_view(c.name) == "plain";
            for (const ScreenSize& size :
                 {ScreenSize{360, 640}, ScreenSize{800, 1280}, ScreenSize{1920, 1080}}) {
                browser_.call({{QStringLiteral("size"), size.json()}});
                QCOMPARE(browser_.text(QStringLiteral("#description")), QString::fromUtf8(c.description));
                QCOMPARE(browser_.text(QStringLiteral("#price")), QString::fromUtf8(c.price));
                QCOMPARE(browser_.text(QStringLiteral("#wasNow")), QString::fromUtf8(c.promotion));
                QCOMPARE(browser_.text(QStringLiteral("#until")),
                         *c.promotion != '\0' ? QStringLiteral("até ") + lastDay : QString());
                QCOMPARE(browser_.text(QStringLiteral("#unitPrice")), QString::fromUtf8(c.unitPrice));
                QCOMPARE(browser_.text(QStringLiteral("#weighed")), QString::fromUtf8(c.weighed));
                if (!plain) {
                    shotAt(size, QStringLiteral("answer-%1").arg(QString::fromLatin1(c.name)));
                }
            }
            browser_.call({{QStringLiteral("size"), kTablet}});
        }
        const QString shown = shop_->logLines().join(QLatin1Char('\n'));
        QVERIFY2(shown.contains(QStringLiteral("2010085025049|QUEIJO PRATO KG|74.87")), qPrintable(shown));
    }

    // The till PC frozen (the server process stopped, as a power cut or a pulled cable looks
    // to the tablet): the page sees the silence, says it is out of service, keeps saying so
    // through a scan, and is back within moments of the server's return.
    void aFrozenServerIsShownOutOfServiceUntilItIsBack() {
        QTemporaryDir data;
        QVERIFY(data.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "NOTIFY_SOCKET",
                                 "WATCHDOG_USEC", "WATCHDOG_PID"}) {
            environment.remove(QString::fromLatin1(name));
        }
        // Ports the system picks, which the library names on standard error.
        environment.insert(QStringLiteral("TERMLINK_PORT"), QStringLiteral("0"));
        environment.insert(QStringLiteral("TERMLINK_BIND"), QStringLiteral("127.0.0.1"));
        environment.insert(QStringLiteral("TERMLINK_WEB_PORT"), QStringLiteral("any"));
        QProcess server;
        server.setProcessEnvironment(environment);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(SERVER), {QStringLiteral("--data"), data.path()});
        QVERIFY(server.waitForStarted(10000));
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += server.readAll()).contains("Servidor inicializado com sucesso."),
                                  said.constData(), kGenerous);
        const auto pid = static_cast<pid_t>(server.processId());
        const QRegularExpressionMatch picked =
            QRegularExpression(QStringLiteral("web port (\\d+) \\(picked by the system\\)"))
                .match(QString::fromUtf8(said));
        QVERIFY2(picked.hasMatch(), said.constData());
        const quint16 webPort = picked.captured(1).toUShort();

        const QString page = QStringLiteral("http://127.0.0.1:%1/?tempo=2").arg(webPort);
        browser_.call({{QStringLiteral("open"), page}, {QStringLiteral("size"), kTablet}});
        QVERIFY(browser_.shows(QStringLiteral("idle")));
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QVERIFY(browser_.shows(QStringLiteral("offline"), (kSilentLinkMs + kMarginMs) / 1000));
        QCOMPARE(browser_.text(QStringLiteral("#offline h1")),
                 QStringLiteral("Consulta de preços fora de serviço"));
        QCOMPARE(browser_.text(QStringLiteral("#link")), QStringLiteral("Sem conexão"));
        browser_.keys(QStringLiteral("2582136014048\n"));
        QCOMPARE(
            browser_.call({{QStringLiteral("stays"), QStringLiteral("offline")}, {QStringLiteral("for"), 8}}),
            QJsonValue(QStringLiteral("offline")));
        QCOMPARE(::kill(pid, SIGCONT), 0);
        QVERIFY(browser_.shows(QStringLiteral("idle"), (kRecoveryMs + kMarginMs) / 1000));
        browser_.keys(QStringLiteral("2582136014048\n"));
        QVERIFY(browser_.shows(QStringLiteral("answer")));
        QCOMPARE(browser_.text(QStringLiteral("#price")), QStringLiteral("R$ 32,69"));
        server.terminate();
        QVERIFY(server.waitForFinished(kGenerous));
    }

private:
    void openPage(const QString& options, const QJsonArray& size) {
        const QString page = QStringLiteral("http://127.0.0.1:%1/%2").arg(webPort_).arg(options);
        QCOMPARE(browser_.call({{QStringLiteral("open"), page}, {QStringLiteral("size"), size}}).toString(),
                 page);
    }
    // The page's entry in "Terminais Conectados": its address and its socket number.
    QString entry() const {
        const QList<int> sockets = shop_->connectedSockets();
        return QStringLiteral("127.0.0.1:%1").arg(sockets.isEmpty() ? -1 : sockets.first());
    }
    // The screen shown now at one of the sizes, named for it.
    void shotAt(const ScreenSize& size, const QString& name) {
        browser_.call(
            {{QStringLiteral("shot"),
              shots_ + QStringLiteral("/kiosk-%1-%2.png").arg(QString::fromLatin1(size.name()), name)}});
    }
    // The screen shown now, on a tablet held upright and on a 1080p screen.
    void shot(const QString& name) {
        browser_.call({{QStringLiteral("shot"), shots_ + QStringLiteral("/kiosk-tablet-%1.png").arg(name)}});
        browser_.call({{QStringLiteral("size"), kFullHd}});
        browser_.call({{QStringLiteral("shot"), shots_ + QStringLiteral("/kiosk-1080p-%1.png").arg(name)}});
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
