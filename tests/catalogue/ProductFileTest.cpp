#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "catalogue/Errors.h"
#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketWriter.h"
#include "resources/BuiltinTable.h"
#include "tests/catalogue/PacketBuilder.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/catalogue/ProductFileFixture.h"
#include "tests/catalogue/ShopDayEdits.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/VersionList.h"

using namespace consulta::catalogue;
using namespace consulta::resources;
using namespace consulta::testing;

namespace fs = std::filesystem;

namespace {

// The program's shut-down: the table closed, which drops a pending edit, then saved if changed.
ProductFile::SaveOutcome shutDown(ProductFile& file, ProductTable& table) {
    table.close();
    return file.saveIfChanged(table);
}

TEST_F(ProductFileTest, LivesBesideTheExecutableWhateverTheCurrentDirectory) {
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string expected = exe.substr(0, exe.rfind('/')) + "/DBProdutos.xml";
    fs::path before = fs::current_path();
    fs::current_path(dir_);
    std::string path = ProductFile::besideExecutable().path();
    fs::current_path(before);
    EXPECT_EQ(path, expected);
}

TEST_F(ProductFileTest, MissingOrEmptyFileGivesTheBuiltinTable) {
    ProductData builtin = samples::everyRule();
    auto packet = packetbuilder::build(builtin);
    ProductFile file(path_);
    EXPECT_FALSE(file.exists());
    EXPECT_EQ(file.load(packet), builtin);
    writeFile("");
    EXPECT_TRUE(file.exists());
    EXPECT_EQ(file.load(packet), builtin);
    EXPECT_EQ(fs::file_size(path_), 0u);
}

TEST_F(ProductFileTest, ReadsEitherFormFromTheFile) {
    ProductData data = samples::everyRule();
    ProductFile file(path_);
    writeFile(xmlpacket::write(data));
    EXPECT_EQ(file.load({}), data);
    auto binary = packetbuilder::build(data);
    writeFile(std::string(binary.begin(), binary.end()));
    EXPECT_EQ(file.load({}), data);
    // Another program may read while we do.
    LockingChild reader(path_, LockMode::Shared);
    EXPECT_EQ(file.load({}), data);
}

TEST_F(ProductFileTest, StartUpErrorsLeaveTheFileAlone) {
    ProductFile file(path_);
    auto packetError = [&](const std::string& bytes) {
        writeFile(bytes);
        std::string message = errorMessage([&] { file.load({}); });
        EXPECT_EQ(samples::readFile(path_), bytes);
        return message;
    };
    EXPECT_EQ(packetError("BarCode;Produto;Preco\n"), "Mismatch in datapacket.");
    EXPECT_EQ(packetError("\x96\x19\xE0\xBD"), "Mismatch in datapacket.");
    EXPECT_EQ(packetError("<DATAPACKET><METADATA><FIELDS/></METADATA><ROWDATA/></DATAPACKET>"),
              "CDSProdutos: Field 'BarCode' not found");
    std::string wrongType = xmlpacket::write({});
    wrongType.replace(wrongType.find(R"("r8")"), 4, R"("i4")");
    EXPECT_EQ(packetError(wrongType),
              "CDSProdutos: Type mismatch for field 'Preco', expecting: Currency actual: Integer");

    const std::string contents = xmlpacket::write(samples::everyRule());
    writeFile(contents);
    {
        LockingChild writer(path_, LockMode::Exclusive);
        EXPECT_EQ(errorMessage([&] { file.load({}); }),
                  "Cannot open file \"" + path_ + "\". Resource temporarily unavailable");
    }
    EXPECT_EQ(samples::readFile(path_), contents);

    fs::remove(path_);
    fs::create_directory(path_);
    EXPECT_EQ(errorMessage([&] { file.load({}); }), "Cannot read file \"" + path_ + "\". Is a directory");
}

TEST_F(ProductFileTest, SaveReplacesTheFileAndKeepsItsPermissions) {
    ProductFile file(path_);
    file.save(ProductData{});
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(ProductData{}));
    ::chmod(path_.c_str(), 0640);
    file.save(samples::everyRule());
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(samples::everyRule()));
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0640));
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});
}

// The largest and smallest prices, subnormals and negative zero: the file a save writes is read
// at the next start, and saving what was read writes the same bytes again.
TEST_F(ProductFileTest, ExtremePricesSurviveASaveAndAStart) {
    using limits = std::numeric_limits<double>;
    const double prices[] = {limits::max(),
                             -limits::max(),
                             limits::min(),
                             -limits::min(),
                             limits::denorm_min(),
                             -limits::denorm_min(),
                             std::nextafter(limits::min(), 0.0),
                             -0.0,
                             1.5};
    ProductData data;
    for (double price : prices) {
        data.append({4, "7891000100103", "EXTREMO", price});
    }
    ProductFile(path_).save(data);
    const std::string written = samples::readFile(path_);
    ProductData read = ProductFile(path_).load({});
    ASSERT_EQ(read.versions.size(), data.versions.size());
    EXPECT_EQ(read.versions[0].price(), limits::max());
    EXPECT_EQ(read.versions[1].price(), -limits::max());
    EXPECT_EQ(read.versions[4].price(), limits::denorm_min());
    EXPECT_TRUE(std::signbit(*read.versions[7].price()));
    ProductFile(path_).save(read);
    EXPECT_EQ(samples::readFile(path_), written);
}

TEST_F(ProductFileTest, FailedWriteLeavesTheOldFileExactlyAsItWas) {
    const std::string old = xmlpacket::write(samples::everyRule());
    writeFile(old);
    ProductData big;
    for (int i = 0; i < 5000; ++i) {
        big.append({4, "7891234567895", "PRODUTO DE TESTE", 12.5});
    }

    // A file size limit fails the write part-way, also for root.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string message = errorMessage([&] { ProductFile(path_).save(big); });
        (void)!::write(pipeFds[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);

    EXPECT_EQ(message, "Cannot write file \"" + path_ + "\". File too large");
    EXPECT_EQ(samples::readFile(path_), old);
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});
}

TEST_F(ProductFileTest, FilesThatCannotBeCreatedAreNamed) {
    std::string nowhere = dir_ + "/missing/DBProdutos.xml";
    EXPECT_EQ(errorMessage([&] { ProductFile(nowhere).save({}); }),
              "Cannot create file \"" + nowhere + "\". No such file or directory");

    const std::string old = xmlpacket::write(samples::everyRule());
    writeFile(old);
    {
        LockingChild reader(path_, LockMode::Shared);
        EXPECT_EQ(errorMessage([&] { ProductFile(path_).save({}); }),
                  "Cannot create file \"" + path_ + "\". Resource temporarily unavailable");
    }
    EXPECT_EQ(samples::readFile(path_), old);
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});

    fs::remove(path_);
    fs::create_directory(path_);
    EXPECT_EQ(errorMessage([&] { ProductFile(path_).save({}); }),
              "Cannot create file \"" + path_ + "\". Is a directory");
}

// Other programs' locks of either kind: a reader may share the file at start-up, a writer may
// not; at save any holder refuses the save. The messages are those of a record lock.
TEST_F(ProductFileTest, HonoursBothKindsOfLock) {
    const std::string contents = xmlpacket::write(samples::everyRule());
    writeFile(contents);
    const std::string busy = "\". Resource temporarily unavailable";
    for (LockKind kind : {LockKind::Record, LockKind::WholeFile}) {
        SCOPED_TRACE(kind == LockKind::Record ? "record lock" : "whole-file lock");
        {
            LockingChild reader(path_, LockMode::Shared, kind);
            EXPECT_EQ(ProductFile(path_).load({}), samples::everyRule());
            EXPECT_EQ(errorMessage([&] { ProductFile(path_).save({}); }),
                      "Cannot create file \"" + path_ + busy);
        }
        {
            LockingChild writer(path_, LockMode::Exclusive, kind);
            EXPECT_EQ(errorMessage([&] { ProductFile(path_).load({}); }),
                      "Cannot open file \"" + path_ + busy);
            EXPECT_EQ(errorMessage([&] { ProductFile(path_).save({}); }),
                      "Cannot create file \"" + path_ + busy);
        }
        EXPECT_EQ(samples::readFile(path_), contents);
        EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});
    }
}

// Shut-down through the table: which runs rewrite the file and what they add to it.
class ProductFileShutDownTest : public ProductFileTest {
protected:
    void SetUp() override {
        ProductFileTest::SetUp();
        initial_.append({4, "111", "A", 1.0});
        initial_.append({4, "222", "B", 2.0});
        initial_.changeLog = {{1, 0, 4}, {2, 0, 4}};
        startRun();
    }
    // A run from the start: the folder holds the initial file alone, and the table is read from it.
    void startRun() {
        table_.close();
        for (const auto& entry : fs::directory_iterator(dir_)) {
            fs::remove_all(entry.path());
        }
        writeFile(xmlpacket::write(initial_));
        ::stat(path_.c_str(), &before_);
        file_ = std::make_unique<ProductFile>(path_);
        table_.open(file().load({}));
    }
    // The run's file: the one the table was read from.
    ProductFile& file() { return *file_; }
    void postADescription(const char16_t* description) {
        table_.first();
        table_.edit();
        table_.setFieldText(ProductField::Description, description);
        table_.post();
    }
    bool rewritten() const {
        struct stat after {};
        ::stat(path_.c_str(), &after);
        return after.st_ino != before_.st_ino;
    }

    ProductData initial_;
    std::unique_ptr<ProductFile> file_;
    ProductTable table_;
    struct stat before_ {};
};

// The bytes a shut-down writes after a day of changes to another program's packet: inserted,
// modified (one record twice), deleted and blank records, long and escaped texts, extra fields.
// Any change in them is a change of the file's form, which other programs read.
TEST_F(ProductFileTest, AShopDaysShutDownSaveWritesTheseBytes) {
    writeFile(samples::readFile(std::string(CP_TEST_DATA_DIR) + "/xml-packet-extra-fields/DBProdutos.xml"));
    ProductFile file(path_);
    ProductTable table;
    table.open(file.load({}));
    makeShopDayEdits(table);
    EXPECT_EQ(shutDown(file, table).kind, ProductFile::SaveOutcome::Kind::Saved);
    EXPECT_EQ(samples::readFile(path_),
              samples::readFile(std::string(CP_TEST_DATA_DIR) + "/shut-down-save/DBProdutos.xml"));
}

TEST_F(ProductFileShutDownTest, BrowsingAndSearchingLeavesTheFileAsItWas) {
    table_.last();
    table_.prior();
    EXPECT_TRUE(table_.find(u"222"));
    EXPECT_FALSE(table_.find(u"333"));
    shutDown(file(), table_);
    EXPECT_FALSE(rewritten());
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(initial_));
}

TEST_F(ProductFileShutDownTest, ARecordLeftInEditIsNotSaved) {
    table_.edit();
    table_.setFieldText(ProductField::Description, u"NOVO");
    shutDown(file(), table_);
    EXPECT_FALSE(rewritten());
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(initial_));
}

TEST_F(ProductFileShutDownTest, AnEditedDescriptionAddsAVersionAndALogEntry) {
    table_.first();
    table_.edit();
    table_.setFieldText(ProductField::Description, u"NOVO");
    table_.post();
    shutDown(file(), table_);
    EXPECT_TRUE(rewritten());
    ProductData expected = initial_;
    expected.versions[0].setRowState(5);
    expected.append({12, "111", "NOVO", 1.0});
    expected.changeLog.push_back({3, 1, 8});
    EXPECT_EQ(ProductFile(path_).load({}), expected);
}

TEST_F(ProductFileShutDownTest, ADeletedRecordKeepsItsVersion) {
    table_.last();
    table_.remove();
    shutDown(file(), table_);
    ProductData expected = initial_;
    expected.versions[1].setRowState(6);
    expected.changeLog.push_back({2, 0, 2});
    EXPECT_EQ(ProductFile(path_).load({}), expected);
}

TEST_F(ProductFileShutDownTest, AMissingFileIsWrittenEvenWithoutChanges) {
    fs::remove(path_);
    shutDown(file(), table_);
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(initial_));
}

// Another program changed the file on disk while the program ran: at shut-down the file is
// kept as it is now and the run's table goes beside it under a name that sorts by time.
TEST_F(ProductFileShutDownTest, AFileChangedOnDiskIsKeptAndTheRunsTableWrittenBeside) {
    ProductData theirs;
    for (int i = 0; i < 1000; ++i) {
        theirs.append({4, std::to_string(7891000000000 + i), "NOVO " + std::to_string(i), 9.9});
    }
    const std::string theirBytes = xmlpacket::write(theirs);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"replaced by a rename",
         [&] {
             std::ofstream(dir_ + "/novo.xml", std::ios::binary) << theirBytes;
             fs::rename(dir_ + "/novo.xml", path_);
         }},
        {"rewritten in place", [&] { writeFile(theirBytes); }},
        // Same size, and the modification time put back: only the content tells.
        {"same size, time put back",
         [&] {
             std::string same = xmlpacket::write(initial_);
             same.replace(same.find("\"A\""), 3, "\"Z\"");
             writeFile(same);
             const struct timespec times[2] = {before_.st_atim, before_.st_mtim};
             ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startRun();
        postADescription(u"NOVO");
        const ProductData ours = table_.storedData();
        c.change();
        const std::string onDisk = samples::readFile(path_);
        const ProductFile::SaveOutcome outcome = shutDown(file(), table_);
        EXPECT_EQ(outcome.kind, ProductFile::SaveOutcome::Kind::SavedBeside);
        EXPECT_TRUE(outcome.writtenTo.starts_with(dir_ + "/") &&
                    hasShape(outcome.writtenTo.substr(dir_.size() + 1), "DBProdutos-########-######.xml"))
            << outcome.writtenTo;
        EXPECT_EQ(samples::readFile(path_), onDisk);
        EXPECT_EQ(ProductFile(outcome.writtenTo).load({}), ours);
        fs::remove(outcome.writtenTo);
        EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});
    }
}

// What is not a change of the file: a change of its mode only, or the file gone (nothing to
// keep). And a run without changes leaves a changed file alone.
TEST_F(ProductFileShutDownTest, OnlyAChangedContentIsKept) {
    postADescription(u"NOVO");
    ::chmod(path_.c_str(), 0600);
    EXPECT_EQ(shutDown(file(), table_).kind, ProductFile::SaveOutcome::Kind::Saved);
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});
    EXPECT_EQ(ProductFile(path_).load({}).versions.size(), 3u);

    startRun();
    postADescription(u"NOVO");
    fs::remove(path_);
    const ProductFile::SaveOutcome outcome = shutDown(file(), table_);
    EXPECT_EQ(outcome.kind, ProductFile::SaveOutcome::Kind::Saved);
    EXPECT_EQ(outcome.writtenTo, path_);
    EXPECT_EQ(ProductFile(path_).load({}).versions.size(), 3u);

    startRun();
    const std::string theirs = xmlpacket::write(samples::everyRule());
    writeFile(theirs);
    EXPECT_EQ(shutDown(file(), table_).kind, ProductFile::SaveOutcome::Kind::NotNeeded);
    EXPECT_EQ(samples::readFile(path_), theirs);
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});
}

// No file at start-up (the built-in table was used), and one put there during the run.
// The stamp of a content read at once and of the same content read again in pieces at the end
// is one hash: a mode change alone of a file of several pieces is no change; a byte changed in
// it, with the time put back, is.
TEST_F(ProductFileShutDownTest, ALargeFilesContentIsStampedAsAWhole) {
    std::string large = xmlpacket::write(initial_);
    // Some megabytes, not a whole number of any piece, in a comment the reader steps over.
    large.insert(large.find("?>") + 2, "<!--" + std::string(3'000'003, 'x') + "-->");
    for (const bool changeAByte : {false, true}) {
        SCOPED_TRACE(changeAByte ? "a byte changed, time put back" : "mode changed");
        table_.close();
        writeFile(large);
        struct stat read {};
        ::stat(path_.c_str(), &read);
        file_ = std::make_unique<ProductFile>(path_);
        table_.open(file().load({}));
        postADescription(u"NOVO");
        if (changeAByte) {
            std::string changed = large;
            changed[changed.size() / 2] = 'y';
            writeFile(changed);
            const struct timespec times[2] = {read.st_atim, read.st_mtim};
            ::utimensat(AT_FDCWD, path_.c_str(), times, 0);
        } else {
            ::chmod(path_.c_str(), 0600);
        }
        const ProductFile::SaveOutcome outcome = shutDown(file(), table_);
        EXPECT_EQ(outcome.kind, changeAByte ? ProductFile::SaveOutcome::Kind::SavedBeside
                                            : ProductFile::SaveOutcome::Kind::Saved);
        if (changeAByte) {
            fs::remove(outcome.writtenTo);
        }
    }
}

TEST_F(ProductFileTest, AFileThatAppearedDuringTheRunIsKept) {
    ProductFile file(path_);
    ProductTable table;
    table.open(file.load(packetbuilder::build(samples::everyRule())));
    table.remove();
    const ProductData ours = table.storedData();
    const std::string theirs = xmlpacket::write(ProductData{});
    writeFile(theirs);
    const ProductFile::SaveOutcome outcome = shutDown(file, table);
    EXPECT_EQ(outcome.kind, ProductFile::SaveOutcome::Kind::SavedBeside);
    EXPECT_EQ(samples::readFile(path_), theirs);
    EXPECT_EQ(ProductFile(outcome.writtenTo).load({}), ours);
}

// One run per product file: a second claim is refused while the first holds it, also when the
// first run dies without a word; the refusal names the folder and changes nothing.
TEST_F(ProductFileTest, OneRunAtATimeHoldsTheFile) {
    writeFile(xmlpacket::write(samples::everyRule()));
    {
        ProductFile first(path_);
        ASSERT_TRUE(first.claim());
        ProductFile second(path_);
        EXPECT_FALSE(second.claim());
        EXPECT_EQ(second.folder(), dir_);
    }
    EXPECT_TRUE(ProductFile(path_).claim());

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ProductFile held(path_);
        char ok = held.claim() ? 1 : 0;
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_FALSE(ProductFile(path_).claim());
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(ProductFile(path_).claim());
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(samples::everyRule()));
    EXPECT_EQ(directoryEntries(), (std::set<std::string>{"DBProdutos.xml", "DBProdutos.xml.lock"}));
}

// Two program folders whose product files link to one data folder share one guard there; the
// claim also clears what an interrupted save left in that folder.
TEST_F(ProductFileTest, LinkedProductFilesShareTheGuardOfTheirTarget) {
    fs::create_directory(dir_ + "/dados");
    fs::create_directory(dir_ + "/caixa1");
    fs::create_directory(dir_ + "/caixa2");
    const std::string data = dir_ + "/dados/DBProdutos.xml";
    std::ofstream(data, std::ios::binary) << xmlpacket::write(samples::everyRule());
    std::ofstream(data + ".saving-Velho1", std::ios::binary) << "left by a killed save";
    fs::create_symlink(data, dir_ + "/caixa1/DBProdutos.xml");
    fs::create_symlink(data, dir_ + "/caixa2/DBProdutos.xml");
    ProductFile first(dir_ + "/caixa1/DBProdutos.xml");
    ASSERT_TRUE(first.claim());
    EXPECT_FALSE(fs::exists(data + ".saving-Velho1"));
    ProductFile second(dir_ + "/caixa2/DBProdutos.xml");
    EXPECT_FALSE(second.claim());
    EXPECT_EQ(second.folder(), dir_ + "/dados");
}

bool validEan13(const std::string& code) {
    if (code.size() != 13 || code.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
        sum += (code[static_cast<std::size_t>(i)] - '0') * (i % 2 ? 3 : 1);
    }
    return (10 - sum % 10) % 10 == code[12] - '0';
}

TEST(BuiltinTableTest, HoldsAShopCatalogueWithItsChangeLog) {
    ProductData data = ProductFile("/nonexistent/DBProdutos.xml").load(builtinInitialTable());
    EXPECT_EQ(data.barcodeWidth, 50u);
    EXPECT_EQ(data.descriptionWidth, 20u);
    ASSERT_EQ(data.versions.size(), 40993u);
    ASSERT_EQ(data.changeLog.size(), 40998u);
    std::map<int, int> states;
    std::set<std::string> barcodes;
    std::size_t current = 0;
    std::vector<std::string> otherBarcodes;  // of old versions, neither 13 digits nor in-store
    int blankPrices = 0;
    for (const Version& v : versionsOf(data)) {
        ++states[v.rowState];
        blankPrices += v.price ? 0 : 1;
        // GS1 keeps 200-299 for numbers a shop gives its own goods: no maker's product has one.
        const bool inStore = v.barcode && validEan13(*v.barcode) && (*v.barcode)[0] == '2';
        if (v.rowState & (rowstate::kSuperseded | rowstate::kDeleted)) {
            if (!inStore) {
                otherBarcodes.push_back(v.barcode.value_or("(blank)"));
            }
            continue;
        }
        EXPECT_TRUE(inStore) << v.barcode.value_or("(blank)");
        ++current;
        ASSERT_TRUE(v.barcode && v.description && v.price);
        EXPECT_TRUE(validEan13(*v.barcode)) << *v.barcode;
        EXPECT_TRUE(barcodes.insert(*v.barcode).second) << *v.barcode;
        EXPECT_GE(v.description->size(), 5u);
        EXPECT_LE(v.description->size(), 18u);
        EXPECT_GT(*v.price, 0.0);
    }
    EXPECT_EQ(current, 38878u);
    ASSERT_EQ(otherBarcodes.size(), 1u);
    EXPECT_EQ(otherBarcodes[0].size(), 9u) << otherBarcodes[0];
    EXPECT_EQ(blankPrices, 4);
    EXPECT_EQ(states, (std::map<int, int>{{4, 38841}, {12, 37}, {5, 39}, {13, 2071}, {6, 3}, {14, 2}}));
    std::map<std::uint32_t, int> kinds;
    for (const ChangeLogEntry& e : data.changeLog) {
        ++kinds[e.kind];
        ASSERT_GE(e.record, 1u);
        ASSERT_LE(e.record, data.versions.size());
    }
    EXPECT_EQ(kinds, (std::map<std::uint32_t, int>{{2, 5}, {4, 38883}, {8, 2110}}));
}

}  // namespace
