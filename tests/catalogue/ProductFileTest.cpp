#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "BuiltinTable.h"
#include "ErrorMessage.h"
#include "Errors.h"
#include "PacketBuilder.h"
#include "PacketSamples.h"
#include "ProductFile.h"
#include "ProductTable.h"
#include "ScratchFolderTest.h"
#include "XmlPacketWriter.h"

using namespace consulta::catalogue;
using namespace consulta::resources;
using namespace consulta::testing;

namespace fs = std::filesystem;

namespace {

class ProductFileTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        path_ = dir_ + "/DBProdutos.xml";
    }

    void writeFile(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::set<std::string> directoryEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string path_;
};

// Runs `child` in a forked process that holds a lock of `type` on `path` until the parent
// closes the pipe; answers once the lock is held.
class LockingChild {
public:
    LockingChild(const std::string& path, short type) {
        int ready[2];
        int release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        ::close(ready[0]);
    }
    ~LockingChild() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_;
    int release_;
};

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
    LockingChild reader(path_, F_RDLCK);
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
        LockingChild writer(path_, F_WRLCK);
        EXPECT_EQ(errorMessage([&] { file.load({}); }),
                  "Cannot open file \"" + path_ + "\". Resource temporarily unavailable");
    }
    EXPECT_EQ(samples::readFile(path_), contents);

    fs::remove(path_);
    fs::create_directory(path_);
    EXPECT_EQ(errorMessage([&] { file.load({}); }), "Cannot open file \"" + path_ + "\". Is a directory");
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

TEST_F(ProductFileTest, FailedWriteLeavesTheOldFileExactlyAsItWas) {
    const std::string old = xmlpacket::write(samples::everyRule());
    writeFile(old);
    ProductData big;
    big.versions.assign(5000, ProductVersion{4, "7891234567895", "PRODUTO DE TESTE", 12.5});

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
        LockingChild reader(path_, F_RDLCK);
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

// Shut-down through the table: which runs rewrite the file and what they add to it.
class ProductFileShutDownTest : public ProductFileTest {
protected:
    void SetUp() override {
        ProductFileTest::SetUp();
        initial_.versions = {{4, "111", "A", 1.0}, {4, "222", "B", 2.0}};
        initial_.changeLog = {{1, 0, 4}, {2, 0, 4}};
        writeFile(xmlpacket::write(initial_));
        ::stat(path_.c_str(), &before_);
        table_.open(file().load({}));
    }
    ProductFile file() const { return ProductFile(path_); }
    bool rewritten() const {
        struct stat after {};
        ::stat(path_.c_str(), &after);
        return after.st_ino != before_.st_ino;
    }

    ProductData initial_;
    ProductTable table_;
    struct stat before_ {};
};

TEST_F(ProductFileShutDownTest, BrowsingAndSearchingLeavesTheFileAsItWas) {
    table_.last();
    table_.prior();
    EXPECT_TRUE(table_.find(u"222"));
    EXPECT_FALSE(table_.find(u"333"));
    file().closeAndSave(table_);
    EXPECT_FALSE(rewritten());
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(initial_));
}

TEST_F(ProductFileShutDownTest, ARecordLeftInEditIsNotSaved) {
    table_.edit();
    table_.setFieldText(ProductField::Description, u"NOVO");
    file().closeAndSave(table_);
    EXPECT_FALSE(rewritten());
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(initial_));
}

TEST_F(ProductFileShutDownTest, AnEditedDescriptionAddsAVersionAndALogEntry) {
    table_.first();
    table_.edit();
    table_.setFieldText(ProductField::Description, u"NOVO");
    table_.post();
    file().closeAndSave(table_);
    EXPECT_TRUE(rewritten());
    ProductData expected = initial_;
    expected.versions[0].rowState = 5;
    expected.versions.push_back({12, "111", "NOVO", 1.0});
    expected.changeLog.push_back({3, 1, 8});
    EXPECT_EQ(file().load({}), expected);
}

TEST_F(ProductFileShutDownTest, ADeletedRecordKeepsItsVersion) {
    table_.last();
    table_.remove();
    file().closeAndSave(table_);
    ProductData expected = initial_;
    expected.versions[1].rowState = 6;
    expected.changeLog.push_back({2, 0, 2});
    EXPECT_EQ(file().load({}), expected);
}

TEST_F(ProductFileShutDownTest, AMissingFileIsWrittenEvenWithoutChanges) {
    fs::remove(path_);
    file().closeAndSave(table_);
    EXPECT_EQ(samples::readFile(path_), xmlpacket::write(initial_));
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
    for (const ProductVersion& v : data.versions) {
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
