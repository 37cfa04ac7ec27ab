#pragma once
// A certificate authority made for one test run, and server certificates it signs,
// written as PEM files into a directory. Nothing here is trusted by the system: a
// client trusts the authority only when told to use its file.
#include <string>

namespace nettest {

struct TestCertificates
{
    std::string caFile;
    // For "localhost" and 127.0.0.1.
    std::string serverCert;
    std::string serverKey;
    // Signed by the same authority for another name only.
    std::string wrongNameCert;
    std::string wrongNameKey;
    // Issued by an authority nobody trusts, for "localhost" and 127.0.0.1.
    std::string untrustedCert;
    std::string untrustedKey;
};

// Throws std::runtime_error when OpenSSL fails.
TestCertificates makeTestCertificates(const std::string& directory);

} // namespace nettest
