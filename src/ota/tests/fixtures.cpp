/*
 * Makes keys, signatures and a TLS certificate by running the minisign and openssl programs,
 * writes archives to memory with libarchive, and answers HTTPS requests from a table of routes.
 * Keys and certificate are created on first use and kept for the process in one temporary
 * directory. The server's handler runs on other threads than the tests, so routes and counters
 * share one mutex. An answer holds its body by shared pointer, so replacing a route doesn't pull
 * the bytes from under a transfer in progress.
 */
#include "fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vesko::ota::testing {

namespace {

// Callers send the program's output to /dev/null, so the command in the exception is the only clue
// to a failure.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// Single quotes keep spaces and shell characters in the path literal. The path must not contain a
// single quote itself.
std::string quote(const fs::path& path) {
    std::string out = "'";
    out += path.string();
    out += '\'';
    return out;
}

// One directory per test process for the keys and the certificate.
const fs::path& process_dir() {
    // A local static is made on first use and destroyed at normal exit, which removes the
    // directory. The keys and the certificate store paths into it, so it has to last as long as
    // they do.
    static const TempDir dir;
    return dir.path();
}

KeyPair make_key(const std::string& name) {
    KeyPair key;
    key.public_file = process_dir() / (name + ".pub");
    key.secret_file = process_dir() / (name + ".key");
    // -W makes a key without a password, so later signing doesn't stop to ask for one.
    run(std::string(OTA_MINISIGN) + " -G -W -f -p " + quote(key.public_file) + " -s " + quote(key.secret_file) +
        " >/dev/null 2>&1");
    key.public_text = read_text(key.public_file);
    // The whole public-key file is encoded, its comment line included, not just the key's own
    // line.
    key.pubkey_b64 = base64(key.public_text);
    return key;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vesko-ota-XXXXXX").string();
    // mkdtemp creates the directory and writes the chosen name over the X's, so it needs a
    // writable buffer, and afterwards pattern holds the real path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // A destructor must not throw, so a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// A file that can't be opened reads as an empty string, so a missing file shows up in a test as a
// mismatch rather than an exception.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const fs::path& path, std::string_view text) {
    // Tests write into bundle folders that don't exist yet, so the parents are created first.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes first; otherwise a char of 0x80 or more could be
        // sign-extended and spoil the upper bits. Example: "Man" is 0x4D616E, which splits into
        // 19, 22, 5, 46 and gives "TWFu".
        std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                          std::uint8_t(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One byte left over fills two characters and takes two pads: "M" gives 19 and 16, so "TQ==".
    if (i + 1 == bytes.size()) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        // Two bytes left over fill three characters and take one pad: "Ma" gives "TWE=". Empty
        // input matches neither branch and stays empty.
        std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// The span only points into the text, which must outlive it.
std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const KeyPair& key_a() {
    // Initialised once even if several threads ask first. If make_key throws, the next call tries
    // again.
    static const KeyPair key = make_key("a");
    return key;
}

const KeyPair& key_b() {
    static const KeyPair key = make_key("b");
    return key;
}

std::string sign(const KeyPair& key, std::string_view data, std::string_view trusted_comment, bool legacy) {
    static std::atomic<int> counter{0};
    // Deleted with the data and the signature on return, so the signature is read into a string
    // before that.
    TempDir dir;
    fs::path file = dir.path() / ("data" + std::to_string(counter++));
    write_text(file, data);
    // The comment is placed between single quotes for the shell, so it must not contain one. With
    // legacy set, -l asks for the older signature form, which signs the data itself instead of its
    // hash.
    std::string command = std::string(OTA_MINISIGN) + " -S" + (legacy ? " -l" : "") + " -s " + quote(key.secret_file) +
                          " -m " + quote(file) + " -t '" + std::string(trusted_comment) + "' >/dev/null 2>&1";
    run(command);
    // Without an output option, minisign writes the signature next to the signed file with
    // .minisig added to the name.
    return read_text(file.string() + ".minisig");
}

std::string make_archive(ArchiveForm form, const std::vector<Entry>& entries) {
    archive* a = archive_write_new();
    if (form != ArchiveForm::Tar) archive_write_add_filter_gzip(a);
    switch (form) {
        case ArchiveForm::TarGz: archive_write_set_format_pax_restricted(a); break;
        case ArchiveForm::Tar: archive_write_set_format_ustar(a); break;
        // The raw format takes a single regular file and stores no name or mode, so this form
        // needs exactly one File entry.
        case ArchiveForm::Gzip: archive_write_set_format_raw(a); break;
    }
    struct Sink {
        std::string data;
    } sink;
    // libarchive passes finished output to this callback, which appends it to the sink and returns
    // the count to report it as fully taken. The sink must live until the archive is closed.
    archive_write_open(
        a, &sink, nullptr,
        [](archive*, void* user, const void* bytes, std::size_t n) -> la_ssize_t {
            static_cast<Sink*>(user)->data.append(static_cast<const char*>(bytes), n);
            return static_cast<la_ssize_t>(n);
        },
        nullptr);
    for (const Entry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.path.c_str());
        archive_entry_set_perm(entry, item.mode != 0 ? item.mode : 0644);
        switch (item.kind) {
            case Entry::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // The size goes into the header, so it has to be set before the header is written.
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
                break;
            case Entry::Dir:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_perm(entry, item.mode != 0 ? item.mode : 0755);
                break;
            case Entry::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.content.c_str());
                break;
            case Entry::Hardlink:
                // A tar hard link is a header naming its target and carries no data, so no size is
                // set.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, item.content.c_str());
                break;
            case Entry::Fifo: archive_entry_set_filetype(entry, AE_IFIFO); break;
            case Entry::CharDevice:
                archive_entry_set_filetype(entry, AE_IFCHR);
                archive_entry_set_rdev(entry, makedev(1, 3));
                break;
        }
        archive_write_header(a, entry);
        // Only regular files have a body; for links, content is the target and was already stored
        // in the header.
        if (item.kind == Entry::File && !item.content.empty())
            archive_write_data(a, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    // Closing writes out the buffered data and the end of the tar and gzip streams, so the sink
    // isn't complete before this.
    archive_write_close(a);
    archive_write_free(a);
    return sink.data;
}

// The marker appears in both files, so a test can tell which bundle ended up on disk: "new" gives
// an index.html of <html>new</html>.
std::string good_bundle(std::string_view marker) {
    return make_tar_gz({
        {Entry::File, "index.html", "<html>" + std::string(marker) + "</html>"},
        {Entry::Dir, "assets", ""},
        {Entry::File, "assets/app.js", "console.log('" + std::string(marker) + "')"},
    });
}

fw::Context make_context(std::optional<std::string> pubkey_b64, std::string version) {
    fw::Context context;
    context.identifier = "cloud.vesko.test";
    context.version = std::move(version);
    // Without a key the updater entry is left out altogether, rather than added with an empty key.
    if (pubkey_b64) {
        context.plugins["updater"] = {{"endpoints", {"https://releases.vesko.cloud/desktop/latest.json"}},
                                      {"pubkey", *pubkey_b64}};
    }
    return context;
}

namespace {

struct Certificate {
    std::string key_file;
    std::string cert_file;
    std::string pem;
};

const Certificate& certificate() {
    static const Certificate cert = [] {
        Certificate made;
        made.key_file = (process_dir() / "server.key").string();
        made.cert_file = (process_dir() / "server.crt").string();
        run(std::string(OTA_OPENSSL) +
            " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" + made.key_file + "' -out '" + made.cert_file +
            "' >/dev/null 2>&1");
        made.pem = read_text(made.cert_file);
        return made;
    }();
    return cert;
}

}  // namespace

TestServer::TestServer() {
    const Certificate& cert = certificate();
    ca_pem_ = cert.pem;
    server_ = std::make_unique<httplib::SSLServer>(cert.cert_file.c_str(), cert.key_file.c_str());
    // Small answers go out at once, as from a real server, not after the client's delayed
    // acknowledgement of the headers (some 40 ms).
    server_->set_tcp_nodelay(true);
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        // Held only while the answer is chosen. The content providers below run after the handler
        // has returned, so a stalled body doesn't block other requests or the tests' own calls.
        std::lock_guard guard(mutex_);
        // Requests over one kept-alive connection come from the same client port, so the number of
        // distinct ports stands for the number of connections.
        client_ports_.insert(request.remote_port);
        auto it = routes_.find(request.path);
        if (it == routes_.end()) {
            response.status = 404;
            response.set_content("missing", "text/plain");
            return;
        }
        ++it->second.hits;
        response.status = it->second.status;
        auto body = it->second.body;
        if (!it->second.location.empty()) response.set_header("Location", it->second.location);
        if (it->second.stalls) {
            response.set_chunked_content_provider("application/octet-stream",
                                                  [this, body](std::size_t offset, httplib::DataSink& sink) {
                                                      // The first call sends the prefix, and the next one,
                                                      // with offset past it, falls through to the wait. An
                                                      // empty prefix goes straight to waiting, since
                                                      // offset would stay 0.
                                                      if (offset == 0 && !body->empty()) return sink.write(body->data(), body->size());
                                                      // Nothing more, for as long as the server runs.
                                                      while (!ending_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                                      // Returning false breaks the transfer off, so the
                                                      // client doesn't take the prefix for a complete
                                                      // body.
                                                      return false;
                                                  });
            return;
        }
        if (!it->second.chunked) {
            response.set_content(*body, "application/octet-stream");
            return;
        }
        response.set_chunked_content_provider("application/octet-stream",
                                              [body](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= body->size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  // Sends at most 1 MiB per call: a body of 2.5 MiB
                                                  // goes out as 1, 1 and 0.5 MiB, and the fourth call
                                                  // finishes it.
                                                  std::size_t n = std::min<std::size_t>(1 << 20, body->size() - offset);
                                                  return sink.write(body->data() + offset, n);
                                              });
    });
    // The system picks a free port. Binding here, before the thread starts, means that port_ is
    // known when the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a server that is already running; wait for that before anyone can call it.
    while (!server_->is_running()) std::this_thread::yield();
}

TestServer::~TestServer() {
    // Set before stopping: a stalled answer loops until it sees this flag, and the join would
    // otherwise wait for it forever.
    ending_ = true;
    server_->stop();
    thread_.join();
}

void TestServer::serve(const std::string& path, std::string body, int status, bool chunked) {
    std::lock_guard guard(mutex_);
    Route route;
    route.body = std::make_shared<const std::string>(std::move(body));
    route.status = status;
    route.chunked = chunked;
    // Replaces the route as a whole, its hit count included, and applies from the next request on.
    routes_[path] = std::move(route);
}

void TestServer::serve_stalled(const std::string& path, std::string prefix) {
    std::lock_guard guard(mutex_);
    Route route;
    route.body = std::make_shared<const std::string>(std::move(prefix));
    route.stalls = true;
    routes_[path] = std::move(route);
}

void TestServer::serve_redirect(const std::string& path, const std::string& location, int status) {
    std::lock_guard guard(mutex_);
    Route route;
    // The handler dereferences the body for redirects too, so it must be an empty string, not a
    // null pointer.
    route.body = std::make_shared<const std::string>();
    route.status = status;
    route.location = location;
    routes_[path] = std::move(route);
}

int TestServer::connections() {
    std::lock_guard guard(mutex_);
    return static_cast<int>(client_ports_.size());
}

int TestServer::hits(const std::string& path) {
    std::lock_guard guard(mutex_);
    auto it = routes_.find(path);
    // Counts since the path was last set. A path without a route gives 0 even if it was requested,
    // because the handler doesn't count its 404 answers.
    return it == routes_.end() ? 0 : it->second.hits;
}

std::string TestServer::url(const std::string& path) const {
    // Uses the address written into the certificate; a name such as localhost would fail the
    // client's host check.
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace vesko::ota::testing
