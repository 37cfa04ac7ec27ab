/*
 * Builds P-256 keys and X.509 certificates in memory with OpenSSL and writes the ones a test needs
 * as PEM. Two self-signed authorities are made: the first signs the server and wrong-name
 * certificates, the second signs the untrusted one. Each certificate comes from the same function,
 * which takes its role from the arguments left null. A failed check throws, and the owning
 * pointers then free the OpenSSL objects.
 */
#include "testcertificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace nettest {

namespace {
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test certificates: ") + what);
}

Key makeKey()
{
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Gives the extension code the issuer and subject certificates, for values that are derived
    // from either.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    X509_add_ext(cert, extension, -1);
    // X509_add_ext stored its own copy, so this one is still ours to free.
    X509_EXTENSION_free(extension);
}

// A null issuer makes the certificate self-signed, and null altNames makes it an authority instead
// of a server certificate. The issuer and issuerKey must belong together, or the signature will
// not verify.
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, const char* altNames, long serial)
{
    Cert cert(X509_new(), &X509_free);
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until 24 hours from now, so a slightly slow clock still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    // The subject must be filled in by now: when self-signed, the issuer name is copied from it.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (altNames) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, or 0 on failure.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

void writeCert(const std::string& path, X509* cert)
{
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open");
    PEM_write_X509(file, cert);
    std::fclose(file);
}

void writeKey(const std::string& path, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    check(file != nullptr, "open");
    // With no cipher given, the key is written unencrypted and loads without a passphrase.
    PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}
} // namespace

// The directory must already exist, since fopen does not create it. Files of the same names are
// overwritten.
TestCertificates makeTestCertificates(const std::string& directory)
{
    TestCertificates out;
    out.caFile = directory + "/ca.pem";
    out.serverCert = directory + "/server.pem";
    out.serverKey = directory + "/server.key";
    out.wrongNameCert = directory + "/wrongname.pem";
    out.wrongNameKey = directory + "/wrongname.key";
    out.untrustedCert = directory + "/untrusted.pem";
    out.untrustedKey = directory + "/untrusted.key";

    Key caKey = makeKey();
    Cert ca = makeCert(caKey.get(), "Velmora Test CA", nullptr, nullptr, nullptr, 1);
    writeCert(out.caFile, ca.get());

    Key serverKey = makeKey();
    Cert server = makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), "DNS:localhost,IP:127.0.0.1", 2);
    writeCert(out.serverCert, server.get());
    writeKey(out.serverKey, serverKey.get());

    Key wrongKey = makeKey();
    // The chain to the authority is good here, so only a check of the host name can reject it.
    Cert wrong = makeCert(wrongKey.get(), "elsewhere.invalid", ca.get(), caKey.get(), "DNS:elsewhere.invalid", 3);
    writeCert(out.wrongNameCert, wrong.get());
    writeKey(out.wrongNameKey, wrongKey.get());

    // This authority's certificate is never written out. The names below match the good server's,
    // so only the issuer sets the two apart.
    Key otherCaKey = makeKey();
    Cert otherCa = makeCert(otherCaKey.get(), "Unknown CA", nullptr, nullptr, nullptr, 4);
    Key untrustedKey = makeKey();
    Cert untrusted = makeCert(untrustedKey.get(), "localhost", otherCa.get(), otherCaKey.get(), "DNS:localhost,IP:127.0.0.1", 5);
    writeCert(out.untrustedCert, untrusted.get());
    writeKey(out.untrustedKey, untrustedKey.get());
    return out;
}

} // namespace nettest
