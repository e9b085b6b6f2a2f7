#pragma once
// A certificate authority and a server certificate made at run time for the
// loopback test servers; nothing secret is ever written to the repository.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace qn::fakes {

struct TestCertificates {
    std::shared_ptr<X509> ca;
    std::shared_ptr<X509> server;
    std::shared_ptr<EVP_PKEY> server_key;
    std::filesystem::path ca_file;  // PEM of the authority, for the client to trust
};

// The server certificate names `dns_names` and 127.0.0.1; the issuer is
// O=QN Test, CN=QN Test CA. The authority's PEM goes to `folder`/ca.pem.
TestCertificates make_test_certificates(const std::vector<std::string>& dns_names, const std::filesystem::path& folder);

}  // namespace qn::fakes
