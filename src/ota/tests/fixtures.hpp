// Shared test helpers: temporary directories, real minisign keys and signatures, archives
// built with libarchive, a local HTTPS server and a stand-in application object.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/testing/fake_app.hpp"
#include "ota/ota.hpp"

namespace httplib {
class SSLServer;
}

namespace vesko::ota::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, std::string_view text);
std::string base64(std::string_view bytes);
std::span<const std::uint8_t> as_bytes(std::string_view text);

// A password-less minisign key pair made by the minisign program.
struct KeyPair {
    fs::path public_file;
    fs::path secret_file;
    std::string public_text;  // the public-key file's text
    std::string pubkey_b64;   // what the package carries as "pubkey"
};
// Two distinct key pairs, made once per test process.
const KeyPair& key_a();
const KeyPair& key_b();
// The signature file's text for `data`, signed by minisign with `trusted_comment`.
std::string sign(const KeyPair& key, std::string_view data, std::string_view trusted_comment, bool legacy = false);

// One archive member.
struct Entry {
    enum Kind { File, Dir, Symlink, Hardlink, Fifo, CharDevice } kind = File;
    std::string path;
    std::string content;  // files; the target for links
    unsigned mode = 0;    // the stored permission bits; 0: 0644, 0755 for directories
};
// How the members are written: a gzip-compressed tar, a plain tar, or gzip alone around the
// one member's bytes (no tar headers).
enum class ArchiveForm { TarGz, Tar, Gzip };
std::string make_archive(ArchiveForm form, const std::vector<Entry>& entries);
inline std::string make_tar_gz(const std::vector<Entry>& entries) { return make_archive(ArchiveForm::TarGz, entries); }
// The usual good bundle: index.html and assets/app.js.
std::string good_bundle(std::string_view marker = "bundle");

// A context as the application package builds it.
fw::Context make_context(std::optional<std::string> pubkey_b64, std::string version = "0.12.0");

// An HTTPS server on 127.0.0.1 with a certificate made for the test; serves fixed bodies.
class TestServer {
public:
    TestServer();
    ~TestServer();
    // `chunked`: sent without a length, so only the received bytes tell its size.
    void serve(const std::string& path, std::string body, int status = 200, bool chunked = false);
    // Answers 200 and sends `prefix` of a body, then nothing more until the server ends.
    void serve_stalled(const std::string& path, std::string prefix);
    // Answers `status` with a Location header.
    void serve_redirect(const std::string& path, const std::string& location, int status = 302);
    std::string url(const std::string& path) const;
    const std::string& ca_pem() const { return ca_pem_; }
    int hits(const std::string& path);
    // How many client connections have asked something so far.
    int connections();

private:
    struct Route {
        std::shared_ptr<const std::string> body;
        int status = 200;
        bool chunked = false;
        int hits = 0;
        bool stalls = false;
        std::string location;
    };
    std::atomic<bool> ending_{false};
    std::mutex mutex_;
    std::map<std::string, Route> routes_;
    std::set<int> client_ports_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::string ca_pem_;
};

// The application object as the updater sees it: records eval calls, runs main-thread work at once.
using FakeApp = fw::testing::FakeApp;

}  // namespace vesko::ota::testing
