/*
 * Drives the minisign command-line tool to make a key pair and sign files, and converts between
 * bytes and base64 through OpenSSL. The constructor must have made the secret key on disk before
 * sign can use it; the public key is read once and kept in memory as base64. Both go through one
 * runner that turns a failed run into an exception.
 */
#include "fakes/test_signer.h"

#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/process.h"

namespace qn::fakes {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Throws when the tool cannot be run and when it exits with failure; the text is its error output
// if it ran, else the run error.
void run_minisign(std::vector<std::string> args) {
    base::ProcessSpec spec;
    spec.program = "minisign";
    spec.args = std::move(args);
    auto ran = base::run(spec, std::chrono::seconds(60));
    if (!ran || !ran->status.success()) {
        throw std::runtime_error("minisign failed: " + (ran ? ran->err : ran.error().message));
    }
}

}  // namespace

std::string base64(const std::string& bytes) {
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 1 input byte gives a buffer
    // of 5 and a result of 4.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string unbase64(const std::string& text) {
    std::string out(3 * text.size() / 4 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) throw std::runtime_error("bad base64");
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" gives 3, less two for the "="
    // signs leaves 1.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
    out.resize(size);
    return out;
}

TestSigner::TestSigner(const fs::path& folder) : secret_(folder / "test.key") {
    const fs::path pub = folder / "test.pub";
    // minisign does not overwrite an existing key file, so leftovers go first; removing a missing
    // file is no error.
    fs::remove(secret_);
    fs::remove(pub);
    run_minisign({"-G", "-W", "-p", pub.string(), "-s", secret_.string()});
    public_key_ = base64(slurp(pub));
}

std::string TestSigner::sign(const fs::path& file, bool legacy, const std::string& trusted_comment) const {
    const fs::path sig = file.string() + ".minisig";
    std::vector<std::string> args{"-S", "-s", secret_.string(), "-m", file.string(), "-x", sig.string(),
                                  "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    run_minisign(args);
    std::string text = slurp(sig);
    fs::remove(sig);
    return base64(text);
}

}  // namespace qn::fakes
