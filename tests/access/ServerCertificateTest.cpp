// The console's certificate: made once for this machine's names, kept, and a shop's own left alone.
#include "access/ServerCertificate.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/catalogue/ScratchFolderTest.h"

namespace fs = std::filesystem;
using namespace consulta::access;

namespace {

class ServerCertificateTest : public consulta::testing::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        files_ = ServerCertificate::inFolder(dir_);
    }

    CertificateFiles files_;
};

std::unique_ptr<X509, void (*)(X509*)> readCertificate(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    X509* certificate = file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr) {
        std::fclose(file);
    }
    return {certificate, X509_free};
}

std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> readKey(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    EVP_PKEY* key = file != nullptr ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
    if (file != nullptr) {
        std::fclose(file);
    }
    return {key, EVP_PKEY_free};
}

}  // namespace

TEST_F(ServerCertificateTest, TheFirstStartMakesAPairForTheMachinesNamesAndAddresses) {
    const MadeCertificate made =
        ServerCertificate::ensure(files_, {"caixa-1", "localhost"}, {"192.0.2.7", "127.0.0.1", "::1"});
    ASSERT_TRUE(made.made);
    EXPECT_EQ(made.fingerprint.size(), 32u * 3 - 1) << made.fingerprint;
    EXPECT_EQ(made.fingerprint, ServerCertificate::fingerprintOf(files_.certificatePath));

    const auto certificate = readCertificate(files_.certificatePath);
    const auto key = readKey(files_.keyPath);
    ASSERT_TRUE(certificate && key);
    EXPECT_EQ(X509_verify(certificate.get(), key.get()), 1);  // self-signed with its own key
    EXPECT_EQ(X509_check_private_key(certificate.get(), key.get()), 1);
    for (const char* name : {"caixa-1", "localhost"}) {
        EXPECT_EQ(X509_check_host(certificate.get(), name, 0, 0, nullptr), 1) << name;
    }
    EXPECT_NE(X509_check_host(certificate.get(), "evil.example", 0, 0, nullptr), 1);
    for (const char* address : {"192.0.2.7", "127.0.0.1", "::1"}) {
        EXPECT_EQ(X509_check_ip_asc(certificate.get(), address, 0), 1) << address;
    }
    EXPECT_NE(X509_check_ip_asc(certificate.get(), "192.0.2.8", 0), 1);
    // Good for a server, not a certificate authority.
    EXPECT_EQ(X509_check_purpose(certificate.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
    EXPECT_EQ(X509_check_ca(certificate.get()), 0);

    struct stat status {};
    ASSERT_EQ(::stat(files_.keyPath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0007, 0u);  // nobody outside the program's group reads the key
}

TEST_F(ServerCertificateTest, AnExistingPairIsKeptAndAHalfPairIsNotReplaced) {
    const MadeCertificate first = ServerCertificate::ensure(files_, {"caixa-1"}, {"127.0.0.1"});
    const MadeCertificate again = ServerCertificate::ensure(files_, {"caixa-2"}, {"127.0.0.2"});
    EXPECT_FALSE(again.made);
    EXPECT_EQ(again.fingerprint, first.fingerprint);

    fs::remove(files_.certificatePath);  // the shop copied its key and not yet its certificate
    const MadeCertificate half = ServerCertificate::ensure(files_, {"caixa-1"}, {"127.0.0.1"});
    EXPECT_FALSE(half.made);
    EXPECT_FALSE(fs::exists(files_.certificatePath));
}

TEST_F(ServerCertificateTest, AFileThatIsNoCertificateIsNamedInTheError) {
    std::ofstream(files_.certificatePath) << "not a certificate\n";
    try {
        ServerCertificate::fingerprintOf(files_.certificatePath);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind(files_.certificatePath + " holds no PEM certificate", 0),
                  0u)
            << error.what();
    }
}

TEST(ServerCertificateMachineTest, TheMachineIsNamedWithLoopbackAlways) {
    const auto names = ServerCertificate::machineNames();
    const auto addresses = ServerCertificate::machineAddresses();
    EXPECT_NE(std::find(names.begin(), names.end(), "localhost"), names.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "127.0.0.1"), addresses.end());
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "::1"), addresses.end());
}
