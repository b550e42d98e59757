// The import folder as a shop uses it: the real program over the real terminal library, its
// product file in a folder of its own with "importar/" beside it, lists dropped there while
// terminals on loopback ask for prices.
#include <QAbstractItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <chrono>
#include <memory>

#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketReader.h"
#include "catalogue/csv/ListFolder.h"
#include "console/MainWindow.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/ProductPacketText.h"
#include "tests/support/WindowParts.h"

using namespace consulta::catalogue;
using consulta::catalogue::csv::ListFolder;
using namespace consulta::console;
using namespace consulta::testing;

namespace {

// Drops CSV lists into the folder beside the product file and judges the outcome by the log lines,
// the table, the terminals' answers and where the files end up. Each test gets a fresh shop with
// four products and a running service from init, and cleanup stops the service before destroying
// the shop. Program and test share one thread, so the waits for an import or an answer have to
// keep the event loop turning. The cases cover whole lists, change lists, refusals, an import held
// back by an edit, a slow writer and the command-line tool.
constexpr int kGenerous = 15000;

// The tests address these by row: CAFE is 0, LEITE 1, ARROZ 2 and FEIJAO 3.
const QByteArray kProductFile = QByteArray::fromStdString(
    productPacket(R"(<ROW BarCode="2000000000015" Produto="CAFE" Preco="12.9"/>)"
                  R"(<ROW BarCode="2000000000022" Produto="LEITE" Preco="4.99"/>)"
                  R"(<ROW BarCode="2000000000039" Produto="ARROZ" Preco="21.9"/>)"
                  R"(<ROW BarCode="2000000000046" Produto="FEIJAO" Preco="8.5"/>)"));

// UTF-8 bytes of the heading line. The literal is broken after \xB3 because the d of "digo" is a
// hex digit and would be read as part of the escape.
const QByteArray kHeader =
    "C\xC3\xB3"
    "digo;Descri\xC3\xA7\xC3\xA3o;Pre\xC3\xA7o\r\n";

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class ImportFolderEndToEndTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackShop> shop_;

    ProductTable& table() { return shop_->program().table(); }
    QDir folder() const {
        return QFileInfo(shop_->productFilePath()).dir().filePath(QStringLiteral("importar"));
    }

    // The usual hand-off: written under a name the folder leaves alone, then renamed in.
    void drop(const QString& name, const QByteArray& bytes) {
        // For produtos.csv this is .produtos.csv.part. It lies in the same folder, so the rename
        // makes the complete file appear in one step.
        const QString part = folder().filePath(QStringLiteral(".") + name + QStringLiteral(".part"));
        QFile file(part);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        // QFile::rename does not overwrite, so a name can be dropped again only after the program
        // has moved the earlier file away.
        QVERIFY(QFile::rename(part, folder().filePath(name)));
    }

    // The program answers from this thread's event loop, which must run meanwhile.
    QByteArray query(const QStringList& barcodes) {
        // One process asks for the barcodes in turn and prints one line for each, in the order
        // given. On a timeout the output so far is returned, and the caller's comparison fails
        // instead of the test hanging.
        QProcess& terminal = shop_->startTerminal(QStringList{QStringLiteral("query")} + barcodes);
        QElapsedTimer waited;
        waited.start();
        while (terminal.state() != QProcess::NotRunning && waited.elapsed() < kGenerous) {
            QTest::qWait(10);
        }
        return terminal.readAllStandardOutput();
    }

    // Matches a complete log line, not a part of one.
    bool logHas(const QString& line) const { return shop_->logLines().contains(line); }
    // Keeps the lines that begin with one of the three import words, so lines logged for terminal
    // queries don't disturb the counts.
    QStringList importLines() const {
        return shop_->logLines().filter(
            QRegularExpression(QStringLiteral("^(Importado|Recusado|Importação) ")));
    }
    // An empty sub lists the import folder itself. Subfolders and dot files are left out, and
    // names come sorted, which puts a .csv before the .txt of the same stem.
    QStringList filesIn(const QString& sub) const {
        return QDir(folder().filePath(sub)).entryList(QDir::Files, QDir::Name);
    }

    // The library is one per process: the next test's shop starts it again on its own port.
    void stopService() {
        if (shop_->program().window() != nullptr) {
            auto& startStop = part<QPushButton>(shop_->window(), "BtnIniciar");
            // The button toggles, so it is pressed only while it offers to stop; a press on a
            // stopped service would start it. That makes a second call harmless, as when a test
            // has stopped the service before cleanup does.
            if (startStop.text() == QStringLiteral("Parar")) {
                startStop.click();
            }
        }
    }

private slots:
    void init() {
        shop_ = std::make_unique<LoopbackShop>(kProductFile);
        QVERIFY(shop_->built());
        // Prices on the page are expected with a decimal comma, whatever locale the machine has.
        shop_->window().setLocale(QLocale(QStringLiteral("pt_BR")));
        QVERIFY(shop_->startService());
        QVERIFY(folder().exists(QStringLiteral("processados")));
        QVERIFY(folder().exists(QStringLiteral("recusados")));
    }
    void cleanup() {
        stopService();
        shop_.reset();
    }

    void aWholeListChangesTheAnswers() {
        table().moveTo(2);  // ARROZ, which stays while LEITE above it goes
        drop(QStringLiteral("produtos.csv"), kHeader +
                                                 "2000000000015;CAFE;13,50\r\n"
                                                 "2000000000039;ARROZ;21,90\r\n"
                                                 "2000000000046;FEIJAO;8,50\r\n"
                                                 "2000000000053;ACUCAR;4,49\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            logHas(QStringLiteral("Importado produtos.csv: 4 produtos, 1 novo, 1 alterado, 1 excluído.")),
            kGenerous);
        // The page shows it at once, on the same product.
        QCOMPARE(table().descriptionText(), u"ARROZ");
        auto& model = part<QAbstractItemModel>(shop_->window(), "DSProdutos");
        QCOMPARE(model.rowCount(), 4);
        QVERIFY2(model.data(model.index(0, 2)).toString().contains(QStringLiteral("13,50")),
                 qPrintable(model.data(model.index(0, 2)).toString()));

        QCOMPARE(query({"2000000000015", "2000000000022", "2000000000053"}),
                 QByteArray("FOUND\tCAFE\t13,5\nNOTFOUND\nFOUND\tACUCAR\t4,49\n"));
        QCOMPARE(filesIn(QString()), QStringList());
        const QStringList applied = filesIn(QStringLiteral("processados"));
        QCOMPARE(applied.size(), 1);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^\\d{8}-\\d{6}-produtos\\.csv$")).match(applied[0]).hasMatch(),
            qPrintable(applied[0]));

        // Saved at shut-down with its history: only the changed records added versions.
        stopService();
        QVERIFY(shop_->program().shutDown());
        const ProductData saved = xmlpacket::read(fileBytes(shop_->productFilePath()).toStdString());
        QCOMPARE(saved.versions.size(), std::size_t(6));
        QCOMPARE(saved.changeLog, (std::vector<ChangeLogEntry>{{5, 1, changekind::kModification},
                                                               {2, 0, changekind::kDeletion},
                                                               {6, 0, changekind::kInsert}}));
        QCOMPARE(saved.version(4).price, std::optional<double>(13.5));
    }

    void aChangeListChangesAndAddsOnly() {
        drop(QStringLiteral("Alteracoes-2026-12-21.csv"), kHeader +
                                                              "2000000000022;LEITE;5,29\r\n"
                                                              "2000000000060;OLEO;7,00\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            logHas(QStringLiteral(
                "Importado Alteracoes-2026-12-21.csv: 2 produtos, 1 novo, 1 alterado, 0 excluídos.")),
            kGenerous);
        // Four products plus OLEO. The three the list doesn't name stay, and FEIJAO is queried
        // below to show it.
        QCOMPARE(table().rowCount(), std::size_t(5));
        QCOMPARE(query({"2000000000022", "2000000000046", "2000000000060"}),
                 QByteArray("FOUND\tLEITE\t5,29\nFOUND\tFEIJAO\t8,5\nFOUND\tOLEO\t7\n"));
    }

    void aRefusedListChangesNothingAndLeavesItsReport() {
        drop(QStringLiteral("produtos.csv"), kHeader +
                                                 "2000000000015;CAFE;13,50\r\n"
                                                 "2000000000022;LEITE;doze\r\n"
                                                 "2000000000039;ARROZ;21,90\r\n"
                                                 "2000000000046;FEIJAO;8,50\r\n");
        // Two files are awaited, the refused list and its report, so the checks don't run between
        // the two.
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(QStringLiteral("recusados")).size(), 2, kGenerous);
        const QStringList refused = filesIn(QStringLiteral("recusados"));
        // The first 15 characters are the stamp, 8 + 1 + 6; list and report must share it.
        const QString stamp = refused[0].left(15);
        QCOMPARE(refused, (QStringList{stamp + "-produtos.csv", stamp + "-produtos.txt"}));
        QCOMPARE(importLines(),
                 QStringList{"Recusado produtos.csv: linha 3: preço \"doze\" não é um número; nada foi "
                             "alterado; veja recusados/" +
                             stamp + "-produtos.txt."});
        const QString report =
            QString::fromUtf8(fileBytes(folder().filePath("recusados/" + stamp + "-produtos.txt")));
        QVERIFY2(report.contains(QStringLiteral("linha 3: preço \"doze\" não é um número")),
                 qPrintable(report));
        QCOMPARE(table().changeCount(), std::uint64_t(0));
        QCOMPARE(query({"2000000000015"}), QByteArray("FOUND\tCAFE\t12,9\n"));
    }

    // A truncated export would delete three of the four products.
    void aTruncatedWholeListIsRefused() {
        drop(QStringLiteral("produtos.csv"), kHeader + "2000000000015;CAFE;13,50\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(importLines().size(), 1, kGenerous);
        // Deleting 3 of 4 products is 75%, above the 50% limit.
        QVERIFY2(
            importLines()[0].startsWith(QStringLiteral("Recusado produtos.csv: a lista excluiria 3 dos 4 "
                                                       "produtos da tabela, mais que o limite de 50%")),
            qPrintable(importLines()[0]));
        QCOMPARE(table().changeCount(), std::uint64_t(0));
        QCOMPARE(table().rowCount(), std::size_t(4));
    }

    void anImportDuringAnEditWaitsAndKeepsThePost() {
        // The open edit is on FEIJAO while the list changes CAFE: an edit on another record holds
        // the import back too.
        table().moveTo(3);
        table().edit();
        table().setFieldText(ProductField::Price, u"9,99");
        drop(QStringLiteral("alteracoes.csv"), kHeader + "2000000000015;CAFE;13,50\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(!importLines().isEmpty(), kGenerous);
        QCOMPARE(importLines(),
                 QStringList{QStringLiteral("Importação de alteracoes.csv aguardando: um registro está "
                                            "em edição na página de produtos ou uma caixa está aberta.")});
        // Leaves time for a premature import or a repeated notice; the waiting line must appear
        // just once.
        QTest::qWait(1000);
        QCOMPARE(table().displayText(0, ProductField::Description), u"CAFE");
        QVERIFY(table().isEditing());
        QCOMPARE(importLines().size(), 1);

        // Posting ends the edit and lets the waiting list in. The answers below must show both the
        // posted 9,99 and the imported 13,5.
        table().post();
        QTRY_COMPARE_WITH_TIMEOUT(importLines().size(), 2, kGenerous);
        QCOMPARE(importLines()[1],
                 QStringLiteral("Importado alteracoes.csv: 1 produto, 0 novos, 1 alterado, 0 excluídos."));
        QCOMPARE(query({"2000000000015", "2000000000046"}),
                 QByteArray("FOUND\tCAFE\t13,5\nFOUND\tFEIJAO\t9,99\n"));
    }

    // Written in place in pieces, the file held open through pauses longer than the settle
    // time: a part taken early would be refused as a truncated list, or as cut mid-line.
    void aFileWrittenSlowlyInPlaceIsTakenWhenComplete() {
        const int pauseMs = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(ListFolder::kSettleTime).count() * 3 / 2);
        QFile file(folder().filePath(QStringLiteral("produtos.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray pieces[] = {kHeader + "2000000000015;CAFE;13,50\r\n2000000000022;LEITE;4,99\r\n",
                                     "2000000000039;ARROZ;21,90\r\n2000000000046;FEI", "JAO;8,50\r\n"};
        for (const QByteArray& piece : pieces) {
            QCOMPARE(file.write(piece), piece.size());
            QVERIFY(file.flush());
            QTest::qWait(pauseMs);
            QCOMPARE(importLines(), QStringList());
        }
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(
            importLines(),
            QStringList{
                QStringLiteral("Importado produtos.csv: 4 produtos, 0 novos, 1 alterado, 0 excluídos.")},
            kGenerous);
    }

    void catalogueToolRefusesWhileTheProgramRuns() {
        // The leading dot keeps the running program from importing this file itself.
        QFile csv(folder().filePath(QStringLiteral(".elsewhere.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(kHeader + "2000000000015;CAFE;1,00\r\n");
        csv.close();
        const QByteArray before = fileBytes(shop_->productFilePath());
        QProcess tool;
        tool.start(QStringLiteral(CATALOGUE_TOOL), {QStringLiteral("import"), QStringLiteral("--force"),
                                                    csv.fileName(), shop_->productFilePath()});
        // This wait blocks the event loop, so the refusal has to come without the program's thread
        // taking part.
        QVERIFY(tool.waitForFinished(kGenerous));
        QCOMPARE(tool.exitCode(), 1);
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("is open in the running program; copy the CSV into ")) &&
                     err.contains(folder().absolutePath() + QStringLiteral("/ instead")),
                 qPrintable(err));
        // Even with --force, the product file must stay the same byte for byte.
        QCOMPARE(fileBytes(shop_->productFilePath()), before);
    }
};

QTEST_MAIN(ImportFolderEndToEndTest)
#include "ImportFolderEndToEndTest.moc"
