// The import folder while terminals query: the real window over the real library on loopback,
// a product file of a million products, 100 termsim terminals at 8 queries a second, and a
// whole list with 1% of the prices changed dropped into "importar/" five seconds in. The same
// load without a list runs first, as the reference. Prints termsim's latency line for both,
// and how long the list took from the drop to its log line.
//   import_under_load [RECORDS]      (QT_QPA_PLATFORM=offscreen without a display)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "catalogue/ProductFile.h"
#include "catalogue/csv/ProductCsv.h"
#include "console/MainWindow.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/SampleCatalogue.h"
#include "tests/support/WindowParts.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

constexpr int kDurationS = 25;
constexpr int kDropAfterMs = 5000;

QByteArray productFileOf(std::size_t records) {
    const QString path = QDir::temp().filePath(QStringLiteral("import-under-load.xml"));
    ProductFile(path.toStdString()).save(sampleCatalogue(records));
    QFile file(path);
    QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    QFile::remove(path);
    return bytes;
}

std::string changedList(std::size_t records) {
    ProductData data = sampleCatalogue(records);
    for (std::size_t i = 0; i < records; i += 100) {
        data.versions[i].setPrice(data.versions[i].price().value_or(0) + 1);
    }
    return csv::productcsv::write(data, csv::productcsv::Form::Spreadsheet);
}

void wait(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// One load run; with a list, dropped by rename after kDropAfterMs. termsim's latency line.
QString loadRun(LoopbackShop& shop, const std::string* list, qint64& importMs) {
    QProcess& load =
        shop.startTerminal({QStringLiteral("load"), QStringLiteral("--terminals"), QStringLiteral("100"),
                            QStringLiteral("--rate"), QStringLiteral("8"), QStringLiteral("--duration"),
                            QString::number(kDurationS), QStringLiteral("--barcodes"),
                            QDir::temp().filePath(QStringLiteral("import-under-load.barcodes"))});
    wait(kDropAfterMs);
    QElapsedTimer sinceDrop;
    if (list != nullptr) {
        const QDir folder = QFileInfo(shop.productFilePath()).dir().filePath(QStringLiteral("importar"));
        QFile part(folder.filePath(QStringLiteral(".produtos.csv.part")));
        part.open(QIODevice::WriteOnly);
        part.write(list->data(), static_cast<qint64>(list->size()));
        part.close();
        QFile::rename(part.fileName(), folder.filePath(QStringLiteral("produtos.csv")));
        sinceDrop.start();
    }
    importMs = -1;
    while (load.state() != QProcess::NotRunning) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (list != nullptr && importMs < 0 &&
            shop.logLines().filter(QStringLiteral("Importado")).size() == 1) {
            importMs = sinceDrop.elapsed();
        }
    }
    return QString::fromUtf8(load.readAllStandardOutput()).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::size_t records = argc > 1 ? std::stoul(argv[1]) : 1000000;
    {
        QFile barcodes(QDir::temp().filePath(QStringLiteral("import-under-load.barcodes")));
        barcodes.open(QIODevice::WriteOnly);
        for (std::size_t i = 0; i < records; i += records / 1000) {
            barcodes.write((sampleBarcode(i) + "\n").c_str());
        }
    }
    LoopbackShop shop(productFileOf(records));
    if (!shop.built() || !shop.startService()) {
        std::fprintf(stderr, "import_under_load: the program did not start\n");
        return 1;
    }
    const std::string list = changedList(records);
    qint64 unused = 0;
    const QString reference = loadRun(shop, nullptr, unused);
    qint64 importMs = 0;
    const QString withImport = loadRun(shop, &list, importMs);
    std::printf(
        "%zu products, 100 terminals, 8 queries/s, %d s\nwithout a list: %s\nwith the list:  %s\n"
        "list applied %lld ms after the drop: %s\n",
        records, kDurationS, qPrintable(reference), qPrintable(withImport), static_cast<long long>(importMs),
        qPrintable(shop.logLines().filter(QStringLiteral("Importado")).join(QStringLiteral(" | "))));
    part<QPushButton>(shop.window(), "BtnIniciar").click();
    return 0;
}
