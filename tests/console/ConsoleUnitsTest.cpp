// The window's parts that need no window: box texts, the boxes themselves, the guard,
// regional settings and anchors.
#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <optional>
#include <stdexcept>

#include "catalogue/Errors.h"
#include "catalogue/ProductTable.h"
#include "common/Errors.h"
#include "console/Anchors.h"
#include "console/Boxes.h"
#include "console/ErrorGuard.h"
#include "console/ErrorText.h"
#include "console/PlainTextLog.h"
#include "console/TerminalList.h"
#include "console/TerminalListPort.h"
#include "console/WindowActivity.h"
#include "host/LocaleSettings.h"
#include "service/ActivityLog.h"
#include "service/ListError.h"

using namespace consulta::catalogue;
using consulta::common::SystemError;
using consulta::service::ListError;
using namespace consulta::console;

namespace {

struct SeenBox {
    boxes::Kind kind;
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    QString defaultButton;
};

// Answers every box at once with its default button and keeps what it showed.
class BoxRecorder {
public:
    BoxRecorder() {
        boxes::setOpenedHook([this](boxes::Kind kind, QMessageBox& box) {
            SeenBox seen{kind, box.windowTitle(), box.text(), box.icon(), {}, {}};
            for (QAbstractButton* button : box.buttons()) {
                seen.buttons << button->text();
            }
            if (box.defaultButton() != nullptr) {
                seen.defaultButton = box.defaultButton()->text();
            }
            shown.push_back(seen);
            box.defaultButton()->click();
        });
    }
    ~BoxRecorder() { boxes::setOpenedHook({}); }
    std::vector<SeenBox> shown;
};

}  // namespace

class RaisedHere : public SystemError {
public:
    using SystemError::SystemError;
};

class ConsoleUnitsTest : public QObject {
    Q_OBJECT
private slots:
    // An import waits while the operator edits or inserts, or while any box is open.
    void operatorIsBusyWhileEditingOrABoxIsOpen() {
        ProductTable table;
        ProductData data;
        data.append({0, "789", "CAFE", 3.5});
        table.open(std::move(data));
        const WindowActivity activity(table);
        QVERIFY(!activity.isBusy());
        table.edit();
        QVERIFY(activity.isBusy());
        table.cancel();
        table.insert();
        QVERIFY(activity.isBusy());
        table.cancel();
        QVERIFY(!activity.isBusy());
        QMessageBox box(QMessageBox::Information, QStringLiteral("Consulta"),
                        QStringLiteral("Produto: CAFE"));
        box.open();
        QTRY_VERIFY(activity.isBusy());
        box.done(0);
        QTRY_VERIFY(!activity.isBusy());
    }

    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Unable to insert a line"
                               << "Unable to insert a line.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("blank") << "Ends in a blank "
                               << "Ends in a blank ";
        QTest::newRow("bang") << "Stop!"
                              << "Stop!";
        QTest::newRow("paren") << "(value)"
                               << "(value)";
        QTest::newRow("apostrophe") << "''x'' is not a valid integer value"
                                    << "''x'' is not a valid integer value.";
        QTest::newRow("quote") << "name 'x'"
                               << "name 'x'";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("slash") << "path/"
                               << "path/.";
        QTest::newRow("digit") << "code 7"
                               << "code 7.";
        QTest::newRow("non-ascii") << QString::fromUtf8("Código não") << QString::fromUtf8("Código não.");
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(::errorBoxText(message), shown);
    }

    void fatalTextNamesKindModuleAndOffset() {
        const RaisedHere raised("Error reading data packet");
        const QString text = fatalErrorText(raised);
        const QRegularExpression form(QStringLiteral(
            "^Exception RaisedHere in module (\\S+) at ([0-9A-F]{8})\\.\\nError reading data packet\\.\\n$"));
        const QRegularExpressionMatch match = form.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QCOMPARE(match.captured(1), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(match.captured(2) != QStringLiteral("00000000"));
    }

    void fatalTextWithoutOrigin() {
        QCOMPARE(fatalErrorText(std::runtime_error("Already ends.")),
                 QStringLiteral("Exception std::runtime_error in module %1 at 00000000.\nAlready ends.\n")
                     .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
        QCOMPARE(fatalErrorText(std::logic_error("")),
                 QStringLiteral("Exception std::logic_error in module %1 at 00000000.\n\n")
                     .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));
    }

    void boxesCarryTheirCaptionIconAndButtons() {
        BoxRecorder recorder;
        boxes::showMessage(nullptr, QStringLiteral("Erro inicializando servidor."));
        QVERIFY(boxes::confirm(nullptr, QStringLiteral("Confirm"), QStringLiteral("Delete record?")));
        boxes::showFatal(QStringLiteral("Exception X in module y at 00000000.\nz.\n"));
        QCOMPARE(recorder.shown.size(), 3u);

        const SeenBox& message = recorder.shown[0];
        QCOMPARE(message.kind, boxes::Kind::Message);
        QCOMPARE(message.caption, QString());
        QCOMPARE(message.text, QStringLiteral("Erro inicializando servidor."));
        QCOMPARE(message.icon, QMessageBox::NoIcon);
        QCOMPARE(message.buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(message.defaultButton, QStringLiteral("OK"));

        const SeenBox& confirm = recorder.shown[1];
        QCOMPARE(confirm.caption, QStringLiteral("Confirm"));
        QCOMPARE(confirm.icon, QMessageBox::Question);
        QCOMPARE(confirm.buttons.size(), 2);
        QVERIFY(confirm.buttons.contains(QStringLiteral("Cancel")));
        QCOMPARE(confirm.defaultButton, QStringLiteral("OK"));

        const SeenBox& fatal = recorder.shown[2];
        QCOMPARE(fatal.caption, QStringLiteral("Application Error"));
        QCOMPARE(fatal.icon, QMessageBox::Critical);
        QCOMPARE(fatal.buttons, QStringList{QStringLiteral("OK")});
    }

    // Only a press of OK confirms: a box that ends any other way, the program's own end
    // included, answers as Cancel does.
    void confirmIsOnlyAPressOfOk_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("OK pressed") << "ok" << true;
        QTest::newRow("Enter on the default button") << "enter" << true;
        QTest::newRow("Cancel pressed") << "cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("closed") << "close" << false;
        QTest::newRow("hidden") << "hide" << false;
        QTest::newRow("ended with OK's result, unpressed") << "done-ok" << false;
        QTest::newRow("ended as accepted, unpressed") << "accept" << false;
    }
    void confirmIsOnlyAPressOfOk() {
        QFETCH(QString, end);
        QFETCH(bool, confirmed);
        boxes::setOpenedHook([end](boxes::Kind, QMessageBox& box) {
            if (end == "ok") {
                box.button(QMessageBox::Ok)->click();
            } else if (end == "enter") {
                QTest::keyClick(&box, Qt::Key_Return);
            } else if (end == "cancel") {
                box.button(QMessageBox::Cancel)->click();
            } else if (end == "escape") {
                QTest::keyClick(&box, Qt::Key_Escape);
            } else if (end == "close") {
                box.close();
            } else if (end == "hide") {
                box.hide();
            } else if (end == "done-ok") {
                box.done(QMessageBox::Ok);
            } else {
                box.accept();
            }
        });
        const bool answer =
            boxes::confirm(nullptr, QStringLiteral("Confirm"), QStringLiteral("Delete record?"));
        boxes::setOpenedHook({});
        QCOMPARE(answer, confirmed);
    }

    // The program is told to end (a signal) while the box is open: the event loops end under
    // the box, which is no answer of the operator's.
    void confirmEndedByTheProgramQuittingIsCancel() {
        boxes::setOpenedHook([](boxes::Kind, QMessageBox&) { QCoreApplication::quit(); });
        std::optional<bool> answer;
        QTimer::singleShot(0, qApp, [&answer] {
            answer = boxes::confirm(nullptr, QStringLiteral("Confirm"), QStringLiteral("Delete record?"));
        });
        QTimer::singleShot(5000, qApp, &QCoreApplication::quit);  // should the box never open
        QApplication::exec();
        boxes::setOpenedHook({});
        QCOMPARE(answer, std::optional<bool>(false));
    }

    // A failing handler stops where it fails; its message reaches the error box with the rule.
    void guardShowsTheFailureAndSkipsTheRest() {
        BoxRecorder recorder;
        int steps = 0;
        errorguard::run([&] {
            ++steps;
            throw ListError("Unable to insert a line");
            ++steps;
        });
        QCOMPARE(steps, 1);
        QCOMPARE(recorder.shown.size(), 1u);
        QCOMPARE(recorder.shown[0].kind, boxes::Kind::Error);
        QCOMPARE(recorder.shown[0].caption, QString());
        QCOMPARE(recorder.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(recorder.shown[0].text, QStringLiteral("Unable to insert a line."));
        QCOMPARE(recorder.shown[0].buttons, QStringList{QStringLiteral("OK")});

        QVERIFY(!errorguard::runFatal([] { throw FileError("Cannot open file \"x\". Permission denied"); }));
        QCOMPARE(recorder.shown.back().kind, boxes::Kind::Fatal);
        QVERIFY(recorder.shown.back().text.startsWith(QStringLiteral("Exception FileError in module ")));
        QVERIFY(errorguard::runFatal([] {}));
        QCOMPARE(recorder.shown.size(), 2u);
    }

    // Ticks of either timer that fail while a tick's error box is open, or about to open,
    // open no box of their own: the open one counts them, as it goes. A failure of a handler
    // the operator started is not a tick's and still stacks its own box.
    void failingTicksShareOneErrorBox() {
        errorguard::setQuietTimeAfterTickBox(std::chrono::milliseconds(0));
        const auto failing = [](const char* message) { return [message] { throw SystemError(message); }; };
        std::vector<QString> opened;
        std::vector<QString> counts;
        boxes::setOpenedHook([&](boxes::Kind, QMessageBox& box) {
            opened.push_back(box.text() + "|" + box.informativeText());
            if (opened.size() == 1) {
                errorguard::runTick(failing("Falha no terminal"));
                counts.push_back(box.informativeText());
                errorguard::runTick([] {});
                errorguard::runTick(failing("Unable to insert a line"));
                QCoreApplication::processEvents();
                counts.push_back(box.informativeText());
                errorguard::run(failing("Clicado"));
            }
            box.defaultButton()->click();
        });
        // Two failures before the box has opened: it opens with the second one counted.
        errorguard::runTick(failing("Falha no terminal"));
        errorguard::runTick(failing("Falha no terminal"));
        QCoreApplication::processEvents();
        QCOMPARE(opened,
                 (std::vector<QString>{"Falha no terminal.|Mais 1 erro desde que esta caixa foi aberta.",
                                       "Clicado.|"}));
        QCOMPARE(counts, (std::vector<QString>{"Mais 2 erros desde que esta caixa foi aberta.",
                                               "Mais 3 erros desde que esta caixa foi aberta."}));
        // Closed: failing ticks stay quiet for a while, then have a box of their own again,
        // with nothing counted.
        errorguard::setQuietTimeAfterTickBox(std::chrono::hours(1));
        errorguard::runTick(failing("Falha no terminal"));
        QCoreApplication::processEvents();
        QCOMPARE(opened.size(), 2u);
        errorguard::setQuietTimeAfterTickBox(std::chrono::milliseconds(0));
        errorguard::runTick(failing("Falha no terminal"));
        QCoreApplication::processEvents();
        boxes::setOpenedHook({});
        QCOMPARE(opened.size(), 3u);
        QCOMPARE(opened[2], QStringLiteral("Falha no terminal.|"));
    }

    // The patterns are the locale's own, the negative one included (accounting brackets).
    void regionalSettings_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QChar>("decimal");
        QTest::addColumn<QChar>("thousands");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("positive");
        QTest::addColumn<QString>("negative");
        QTest::newRow("pt_BR") << "pt_BR" << QChar(',') << QChar('.') << 2 << QString::fromUtf8("R$\u00A0#")
                               << QString::fromUtf8("R$\u00A0-#");
        QTest::newRow("en_US") << "en_US" << QChar('.') << QChar(',') << 2 << "$#"
                               << "($#)";
        QTest::newRow("ja_JP") << "ja_JP" << QChar('.') << QChar(',') << 0 << QString::fromUtf8("￥#")
                               << QString::fromUtf8("(￥#)");
    }
    void regionalSettings() {
        QFETCH(QString, locale);
        QFETCH(QChar, decimal);
        QFETCH(QChar, thousands);
        QFETCH(int, decimals);
        QFETCH(QString, positive);
        QFETCH(QString, negative);
        const RegionalSettings settings = consulta::host::regionalSettingsOf(QLocale(locale));
        QCOMPARE(QChar(settings.decimalSymbol), decimal);
        QCOMPARE(QChar(settings.thousandsSeparator), thousands);
        QCOMPARE(settings.currencyDecimals, decimals);
        QCOMPARE(QString::fromStdU16String(settings.currencyPositive), positive);
        QCOMPARE(QString::fromStdU16String(settings.currencyNegative), negative);
    }

    // The box keeps the last lines and drops the oldest; a line typed by the operator at the
    // end is kept apart from the next one, as before.
    void activityLogKeepsItsLastLines() {
        QPlainTextEdit box;
        PlainTextLog document(box, 3);
        consulta::service::ActivityLog log(document);
        for (int line = 1; line <= 5; ++line) {
            log.appendLine(QStringLiteral("linha %1").arg(line).toStdU16String());
        }
        QCOMPARE(box.toPlainText(), QStringLiteral("linha 3\nlinha 4\nlinha 5\n"));
        box.moveCursor(QTextCursor::End);
        box.insertPlainText(QStringLiteral("digitado"));
        log.appendLine(u"linha 6");
        QCOMPARE(box.toPlainText(), QStringLiteral("linha 4\nlinha 5\ndigitado\nlinha 6"));
        log.appendLine(u"linha 7");
        QCOMPARE(box.toPlainText(), QStringLiteral("linha 5\ndigitado\nlinha 6\nlinha 7"));
    }

    void activityLogLimitFromTheEnvironment() {
        const QList<std::pair<QByteArray, int>> cases = {{"", PlainTextLog::kDefaultLineLimit},
                                                         {"2000", 2000},
                                                         {"0", PlainTextLog::kDefaultLineLimit},
                                                         {"12x", PlainTextLog::kDefaultLineLimit},
                                                         {"-5", PlainTextLog::kDefaultLineLimit}};
        for (const auto& [value, limit] : cases) {
            qputenv(PlainTextLog::kLineLimitVariable, value);
            QCOMPARE(PlainTextLog::lineLimitFromEnvironment(), limit);
        }
        qunsetenv(PlainTextLog::kLineLimitVariable);
    }

    void anchorsKeepDistances() {
        QWidget parent;
        parent.resize(528, 397);
        QWidget stretched(&parent), corner(&parent), fixed(&parent);
        stretched.setGeometry(9, 28, 504, 334);
        corner.setGeometry(464, 368, 49, 24);
        fixed.setGeometry(9, 368, 75, 25);
        Anchors anchors(parent);
        anchors.keep(stretched, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
        anchors.keep(corner, Qt::RightEdge | Qt::BottomEdge);
        anchors.keep(fixed, Qt::LeftEdge | Qt::TopEdge);
        parent.show();
        parent.resize(628, 297);
        QCOMPARE(stretched.geometry(), QRect(9, 28, 604, 234));
        QCOMPARE(corner.geometry(), QRect(564, 268, 49, 24));
        QCOMPARE(fixed.geometry(), QRect(9, 368, 75, 25));
    }

    // What the service does to the list never emits the signal the operator's pick runs on.
    void terminalListPortChangesTheListSilently() {
        TerminalList list;
        TerminalListPort port(list);
        QSignalSpy picks(&list, &QListWidget::itemSelectionChanged);
        port.append(u"10.0.0.7:512");
        port.append(u"10.0.0.8:513");
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.item(1)->text(), QStringLiteral("10.0.0.8:513"));
        QCOMPARE(port.selectedPosition(), -1);

        const std::pair<int, int> selections[] = {{1, 1}, {0, 0}, {2, -1}, {-1, -1}, {1, 1}};
        for (const auto& [asked, shown] : selections) {
            port.setSelectedPosition(asked);
            QCOMPARE(port.selectedPosition(), shown);
            QCOMPARE(list.selectedItems().size(), shown == -1 ? 0 : 1);
        }
        QCOMPARE(picks.count(), 0);
        // Current but not selected, as a Ctrl+click leaves it: no entry is selected.
        list.item(1)->setSelected(false);
        QCOMPARE(list.currentRow(), 1);
        QCOMPARE(port.selectedPosition(), -1);

        const auto picksBefore = picks.count();
        port.setSelectedPosition(1);
        port.clear();
        QCOMPARE(list.count(), 0);
        QCOMPARE(picks.count(), picksBefore);
    }
};

QTEST_MAIN(ConsoleUnitsTest)
#include "ConsoleUnitsTest.moc"
