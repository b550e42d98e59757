#include "access/ServerCertificate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "catalogue/AtomicFileWriter.h"

namespace consulta::access {

namespace {

constexpr long kValidSeconds = 10L * 366 * 24 * 3600;
constexpr mode_t kKeyMode = 0660;  // the program's group: the server's user and the shop's

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using Memory = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

[[noreturn]] void fail(const std::string& what) {
    const unsigned long code = ERR_get_error();
    char reason[256] = "unknown reason";
    if (code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    ERR_clear_error();
    throw std::runtime_error(what + ": " + reason);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

std::string pemOf(const std::function<int(BIO*)>& write) {
    Memory memory(BIO_new(BIO_s_mem()));
    if (!memory || write(memory.get()) != 1) {
        fail("cannot write PEM");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

void addExtension(X509* certificate, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) {
        fail("cannot add the certificate's extension " + value);
    }
}

Certificate selfSigned(EVP_PKEY* key, const std::vector<std::string>& names,
                       const std::vector<std::string>& addresses) {
    Certificate certificate(X509_new());
    if (!certificate) {
        fail("cannot make a certificate");
    }
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) {
        fail("no random bytes for the serial number");
    }
    serial[0] &= 0x7F;  // a positive number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);  // a clock a little behind
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    const std::string commonName = names.empty() ? "localhost" : names.front();
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Consulta Preços"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), subject);
    std::string alternatives;
    for (const std::string& name : names) {
        alternatives += (alternatives.empty() ? "DNS:" : ",DNS:") + name;
    }
    for (const std::string& address : addresses) {
        alternatives += (alternatives.empty() ? "IP:" : ",IP:") + address;
    }
    addExtension(certificate.get(), NID_subject_alt_name, alternatives);
    addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(certificate.get(), NID_ext_key_usage, "serverAuth");
    if (X509_sign(certificate.get(), key, EVP_sha256()) == 0) {
        fail("cannot sign the certificate");
    }
    return certificate;
}

// The key first and with its restricted mode, then the certificate: a pair cut short leaves the
// key alone, which the next start refuses rather than mismatches.
// `restricted`: exactly that mode, whatever the umask; otherwise the umask's, as for any file made.
void writeNew(const std::string& path, const std::string& bytes, std::optional<mode_t> restricted) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, restricted.value_or(0666));
    if (fd < 0) {
        throw std::runtime_error("Cannot create file \"" + path + "\". " + std::strerror(errno));
    }
    if (restricted) {
        (void)::fchmod(fd, *restricted);
    }
    ::close(fd);
    catalogue::AtomicFileWriter::write(path, bytes);
}

}  // namespace

CertificateFiles ServerCertificate::inFolder(const std::string& folder) {
    return {folder + "/" + kCertificateName, folder + "/" + kKeyName};
}

MadeCertificate ServerCertificate::ensure(const CertificateFiles& files,
                                          const std::vector<std::string>& names,
                                          const std::vector<std::string>& addresses) {
    if (exists(files.certificatePath) || exists(files.keyPath)) {
        return {false, exists(files.certificatePath) ? fingerprintOf(files.certificatePath) : std::string()};
    }
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        fail("cannot make the console's key");
    }
    const Certificate certificate = selfSigned(key.get(), names, addresses);
    writeNew(files.keyPath, pemOf([&](BIO* out) {
                 return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
             }),
             kKeyMode);
    writeNew(files.certificatePath,
             pemOf([&](BIO* out) { return PEM_write_bio_X509(out, certificate.get()); }), std::nullopt);
    return {true, fingerprintOf(files.certificatePath)};
}

std::string ServerCertificate::fingerprintOf(const std::string& certificatePath) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(certificatePath.c_str(), "re"), &std::fclose);
    if (!file) {
        throw std::runtime_error("Cannot open file \"" + certificatePath + "\". " + std::strerror(errno));
    }
    const Certificate certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        fail(certificatePath + " holds no PEM certificate");
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate.get(), EVP_sha256(), digest, &length) != 1) {
        fail("cannot take the fingerprint of " + certificatePath);
    }
    std::string text;
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += i == 0 ? std::string(pair, 2) : std::string(pair, 3);
    }
    return text;
}

std::vector<std::string> ServerCertificate::machineNames() {
    std::vector<std::string> names;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        names.emplace_back(host);
    }
    if (names.empty() || names.front() != "localhost") {
        names.emplace_back("localhost");
    }
    return names;
}

std::vector<std::string> ServerCertificate::machineAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
            if (entry->ifa_addr == nullptr) {
                continue;
            }
            char text[INET6_ADDRSTRLEN] = {};
            const int family = entry->ifa_addr->sa_family;
            const void* address = nullptr;
            if (family == AF_INET) {
                address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            } else if (family == AF_INET6) {
                const auto* six = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
                if (IN6_IS_ADDR_LINKLOCAL(&six->sin6_addr)) {
                    continue;  // needs a zone, which neither a certificate nor a Host header carries
                }
                address = &six->sin6_addr;
            }
            if (address != nullptr && ::inet_ntop(family, address, text, sizeof text) != nullptr) {
                addresses.emplace_back(text);
            }
        }
        ::freeifaddrs(list);
    }
    for (const char* loopback : {"127.0.0.1", "::1"}) {
        if (std::find(addresses.begin(), addresses.end(), loopback) == addresses.end()) {
            addresses.emplace_back(loopback);
        }
    }
    return addresses;
}

}  // namespace consulta::access
