/*
 * Makes a short-lived certificate authority and a server certificate signed by it, for TLS tests
 * on the local machine. The authority comes first, because the server certificate takes its issuer
 * name, key identifier and signature from it. Only the authority's certificate is written to disk,
 * for clients to trust; the server's certificate and key are returned in memory, and the
 * authority's key is dropped on return.
 */
#include "fakes/test_cert.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace qn::fakes {
namespace {

std::shared_ptr<EVP_PKEY> new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (key == nullptr) throw std::runtime_error("cannot make a test key");
    return {key, &EVP_PKEY_free};
}

void add_name(X509_NAME* name, const char* field, const char* value) {
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1, 0);
}

// The context lets OpenSSL work out "hash" and "keyid:always" from the certificates, so the
// subject's key and the issuer's key identifier must be set beforehand. X509_add_ext stores a
// copy, hence the free.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) throw std::runtime_error("cannot make a certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The result has no issuer, extensions or signature yet; the caller adds them.
std::shared_ptr<X509> new_cert(long serial, const char* org, const char* common, EVP_PKEY* key) {
    X509* cert = X509_new();
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, which tolerates a clock running slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    if (org != nullptr) add_name(name, "O", org);
    add_name(name, "CN", common);
    return {cert, &X509_free};
}

}  // namespace

TestCertificates make_test_certificates(const std::vector<std::string>& dns_names, const std::filesystem::path& folder) {
    TestCertificates out;
    auto ca_key = new_key();
    out.ca = new_cert(1, "QN Test", "QN Test CA", ca_key.get());
    X509_set_issuer_name(out.ca.get(), X509_get_subject_name(out.ca.get()));
    add_extension(out.ca.get(), out.ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(out.ca.get(), out.ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(out.ca.get(), out.ca.get(), NID_subject_key_identifier, "hash");
    // Signing comes last, as the signature covers the names and extensions.
    X509_sign(out.ca.get(), ca_key.get(), EVP_sha256());

    out.server_key = new_key();
    out.server = new_cert(2, nullptr, dns_names.empty() ? "localhost" : dns_names.front().c_str(), out.server_key.get());
    X509_set_issuer_name(out.server.get(), X509_get_subject_name(out.ca.get()));
    std::string san;
    for (const auto& n : dns_names) san += "DNS:" + n + ",";
    san += "IP:127.0.0.1";
    add_extension(out.server.get(), out.ca.get(), NID_subject_alt_name, san);
    add_extension(out.server.get(), out.ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(out.server.get(), out.ca.get(), NID_ext_key_usage, "serverAuth");
    add_extension(out.server.get(), out.ca.get(), NID_authority_key_identifier, "keyid:always");
    X509_sign(out.server.get(), ca_key.get(), EVP_sha256());

    std::filesystem::create_directories(folder);
    out.ca_file = folder / "ca.pem";
    FILE* f = std::fopen(out.ca_file.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("cannot write the test authority");
    PEM_write_X509(f, out.ca.get());
    std::fclose(f);
    return out;
}

}  // namespace qn::fakes
