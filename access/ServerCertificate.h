// The web console's TLS identity in the data folder: "console.crt" (PEM, the certificate first,
// then any intermediates) and "console.key" (PEM, unencrypted). A shop's own pair replaces it by
// being put there; without one, the first start makes a self-signed certificate for this
// machine's names and addresses, whose SHA-256 fingerprint the log shows so that the admin can
// compare it with what the browser shows.
#pragma once

#include <string>
#include <vector>

namespace consulta::access {

struct CertificateFiles {
    std::string certificatePath;
    std::string keyPath;
};

struct MadeCertificate {
    bool made = false;        // false: the pair was there already
    std::string fingerprint;  // SHA-256 of the certificate, "AB:CD:..." as browsers show it
};

class ServerCertificate {
public:
    static constexpr const char* kCertificateName = "console.crt";
    static constexpr const char* kKeyName = "console.key";

    static CertificateFiles inFolder(const std::string& folder);

    // Makes a self-signed pair when neither file is there: an ECDSA P-256 key, valid ten years,
    // naming `names` (DNS) and `addresses` (IP literals) as its subject's alternative names.
    // Throws std::runtime_error naming the file or OpenSSL's reason when it cannot; leaves a pair
    // where only one of the two files is there as it is (the shop's, half copied: refused on use).
    static MadeCertificate ensure(const CertificateFiles& files, const std::vector<std::string>& names,
                                  const std::vector<std::string>& addresses);

    // The SHA-256 fingerprint of the first certificate of a PEM file.
    static std::string fingerprintOf(const std::string& certificatePath);

    // This machine's host name, "localhost", and the IP literals of its interfaces with the
    // loopback ones, as the certificate and the Host check name them.
    static std::vector<std::string> machineNames();
    static std::vector<std::string> machineAddresses();
};

}  // namespace consulta::access
