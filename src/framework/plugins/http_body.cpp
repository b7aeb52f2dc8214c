/*
 * Serves the body of an HTTP transfer to the page as a stream under the asset scheme, guarded by a
 * random token that works once. The answer to fetch_send passes through BodyUrlResponder, which
 * has HttpBodyOffers store a token and adds the address to the head. When the page requests that
 * address, serve_http_body() checks it, redeems the token and gives WebKit a BodyStream. Reads of
 * that stream end in BodyPump::take(), which asks HttpClient for one chunk at a time and receives
 * it through its own Responder methods. The pump's mutex guards what the reading side and the
 * client's answers share.
 */
#include "framework/plugins/http_body.hpp"

#include <sys/random.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "framework/asset_scheme.hpp"
#include "framework/plugins/http.hpp"
#include "framework/text.hpp"

namespace vesko::fw {

namespace {

// Two hex digits stand for each byte, so the text form has 64 characters; parse_http_body_uri()
// relies on the same constant for its length check.
constexpr std::size_t kTokenBytes = 32;

std::string random_token() {
    std::uint8_t raw[kTokenBytes];
    std::size_t filled = 0;
    // getrandom may hand over fewer bytes than asked for, so each round continues behind what is
    // already filled.
    while (filled < sizeof raw) {
        ssize_t got = getrandom(raw + filled, sizeof raw - filled, 0);
        if (got > 0) filled += static_cast<std::size_t>(got);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * sizeof raw);
    for (std::uint8_t byte : raw) {
        // High half first: the byte 0xa7 becomes "a7". The digits are lower case, which is the
        // form the parser accepts.
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 0xf]);
    }
    return token;
}

// Compares in time that does not depend on where the texts differ.
bool same_token(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Collects the differing bits of all positions, with no early exit: one unequal pair leaves a
    // bit set that later equal pairs cannot clear.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

std::string HttpBodyOffers::offer(std::uint64_t rid) {
    std::string token = random_token();
    {
        std::lock_guard lock(mutex_);
        // Assignment, not insertion: a second offer for the same transfer must overwrite the old
        // token, so that the earlier address stops working.
        tokens_[rid] = token;
    }
    return fill("{}{}{}?token={}", kAssetOrigin, kHttpBodyPath, rid, token);
}

bool HttpBodyOffers::take(std::uint64_t rid, std::string_view token) {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(rid);
    // Lookup, comparison and removal happen under one lock, so of two requests racing with the
    // same address just one gets the body.
    if (it == tokens_.end() || !same_token(it->second, token)) return false;
    tokens_.erase(it);
    return true;
}

void HttpBodyOffers::withdraw(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    // Erasing an id that has no token does nothing, so this may be called for a body whose address
    // was already redeemed.
    tokens_.erase(rid);
}

std::size_t HttpBodyOffers::size() const {
    std::lock_guard lock(mutex_);
    return tokens_.size();
}

std::optional<HttpBodyAddress> parse_http_body_uri(std::string_view uri) {
    std::string prefix = fill("{}{}", kAssetOrigin, kHttpBodyPath);
    if (!uri.starts_with(prefix)) return std::nullopt;
    auto rest = uri.substr(prefix.size());
    // A fragment is cut off first, otherwise it would count as part of the token and fail the
    // length check.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    auto query = rest.find('?');
    // The id needs 1 to 19 digits. The largest such number, 9999999999999999999, still fits in 64
    // bits, so the sum below cannot overflow. For "7?token=…" the question mark is at 1 and the id
    // is 7.
    if (query == std::string_view::npos || query == 0 || query > 19) return std::nullopt;
    HttpBodyAddress address;
    for (char c : rest.substr(0, query)) {
        if (c < '0' || c > '9') return std::nullopt;
        address.rid = address.rid * 10 + static_cast<std::uint64_t>(c - '0');
    }
    auto params = rest.substr(query + 1);
    if (!params.starts_with("token=")) return std::nullopt;
    // Everything behind "token=" is taken as the token, so a further parameter makes it too long
    // and the address is refused.
    address.token = std::string(params.substr(6));
    if (address.token.size() != 2 * kTokenBytes || address.token.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return address;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Wraps the page's responder for one fetch_send. The token is made when the head arrives, so a
// send that is rejected leaves no offer behind.
class BodyUrlResponder final : public Responder {
public:
    BodyUrlResponder(std::shared_ptr<Responder> inner, std::uint64_t rid, std::shared_ptr<HttpBodyOffers> offers)
        : inner_(std::move(inner)), rid_(rid), offers_(std::move(offers)) {}

    void resolve(nlohmann::ordered_json value) override {
        // The offer must be stored before the head is passed on, since the page may request the
        // address as soon as it has it. A value that is not an object goes through unchanged.
        if (value.is_object()) value["bodyUrl"] = offers_->offer(rid_);
        inner_->resolve(std::move(value));
    }
    void resolve_bytes(Bytes bytes) override { inner_->resolve_bytes(std::move(bytes)); }
    void reject(std::string message) override { inner_->reject(std::move(message)); }

private:
    std::shared_ptr<Responder> inner_;
    std::uint64_t rid_;
    std::shared_ptr<HttpBodyOffers> offers_;
};

// The body of one transfer as the stream's reads ask for it: each time the bytes at hand are
// used up, one more read of the transfer's body, so a page that reads slowly holds the transfer
// back exactly as a page reading by commands does.
class BodyPump final : public Responder, public std::enable_shared_from_this<BodyPump> {
public:
    BodyPump(std::weak_ptr<HttpClient> client, std::uint64_t rid) : client_(std::move(client)), rid_(rid) {}
    // Releases the reference that watch() took on the polling context.
    ~BodyPump() override {
        if (watcher_ != nullptr) g_main_context_unref(watcher_);
    }

    // The client's answers, from any thread (the client may hold its own lock meanwhile).
    void resolve(nlohmann::ordered_json) override { reject("the body came as a value"); }
    void resolve_bytes(Bytes bytes) override {
        std::lock_guard lock(mutex_);
        asked_ = false;
        // An empty chunk is the client's sign for the end of the body. It is kept as a flag and
        // not queued, because a queued empty chunk would not tell the end apart from data.
        if (bytes.empty()) {
            ended_ = true;
        } else {
            chunks_.push_back(std::move(bytes));
        }
        arrived();
    }
    void reject(std::string message) override {
        std::lock_guard lock(mutex_);
        asked_ = false;
        error_ = std::move(message);
        arrived();
    }

    // Copies what is there into `buffer`; without it, asks for more and, when `wait`, blocks
    // until it comes (a worker thread's read), else answers "would block" (a polled read).
    gssize take(void* buffer, gsize count, bool wait, GCancellable* cancellable, GError** error) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Queued bytes come before an error or the end, so what arrived ahead of a failure is
            // still delivered. A 10-byte chunk read with a 4-byte buffer gives 4, 4 and 2 bytes;
            // offset_ goes 4, 8, then back to 0 as the chunk is dropped.
            if (!chunks_.empty()) {
                Bytes& front = chunks_.front();
                gsize n = std::min<gsize>(count, front.size() - offset_);
                std::memcpy(buffer, front.data() + offset_, n);
                offset_ += n;
                if (offset_ == front.size()) {
                    chunks_.pop_front();
                    offset_ = 0;
                }
                return static_cast<gssize>(n);
            }
            if (error_) {
                g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, error_->c_str());
                return -1;
            }
            if (ended_) return 0;
            if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
            if (!asked_) {
                auto client = client_.lock();
                if (!client) {
                    // Stored and not returned here: the next round of the loop reports it, and
                    // later reads get the same error.
                    error_ = "the HTTP client has stopped";
                    continue;
                }
                // Set before the lock is released, so that a second read arriving meanwhile does
                // not ask for another chunk. The client's answer clears it.
                asked_ = true;
                // Without the lock: the client may answer at once, from this thread.
                lock.unlock();
                // The client gets a shared pointer to the pump as its responder, which keeps the
                // pump alive for as long as the client holds it, even if the stream is gone by
                // then.
                client->read_body(rid_, shared_from_this());
                lock.lock();
                // The answer may have come during the call, so the state is examined afresh before
                // waiting or reporting "would block".
                continue;
            }
            if (!wait) {
                g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "the body has not arrived yet");
                return -1;
            }
            // Woken by an answer; the time limit only lets a cancellation be seen.
            arrived_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    // Whether a read would not block: bytes, the end or an error are there.
    bool readable() {
        // Looks at the state without asking for more; the request to the client comes from take().
        std::lock_guard lock(mutex_);
        return !chunks_.empty() || ended_ || error_.has_value();
    }

    // The main context that polls the stream, woken whenever an answer arrives.
    void watch(GMainContext* context) {
        std::lock_guard lock(mutex_);
        if (context == watcher_) return;
        if (watcher_ != nullptr) g_main_context_unref(watcher_);
        // The pump holds its own reference, as an answer may arrive from another thread after the
        // stream's user has let go of the context. One context is remembered at a time.
        watcher_ = context != nullptr ? g_main_context_ref(context) : nullptr;
    }

    // The stream is closed or dropped: a body not read to its end is dropped with its transfer.
    void close() {
        {
            std::lock_guard lock(mutex_);
            // Both the stream's close and its finalizer come here; closed_ makes the second call
            // do nothing. After the end or an error there is nothing left to cancel.
            if (ended_ || error_ || closed_) return;
            closed_ = true;
        }
        // Called without the lock, because the client may answer an open read from within the
        // call, and that answer takes the same mutex.
        if (auto client = client_.lock()) client->cancel_body(rid_);
    }

private:
    // With the lock held.
    void arrived() {
        arrived_.notify_all();
        // A polling thread sleeps in its main loop and not on the condition variable, so it needs
        // its own wake-up.
        if (watcher_ != nullptr) g_main_context_wakeup(watcher_);
    }

    std::weak_ptr<HttpClient> client_;
    // Names the transfer in the calls to read_body() and cancel_body().
    std::uint64_t rid_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    GMainContext* watcher_ = nullptr;
    std::deque<Bytes> chunks_;
    // How much of the front chunk has already been copied out.
    std::size_t offset_ = 0;
    // True while a read_body() is unanswered, which keeps it to one request at a time.
    bool asked_ = false;
    bool ended_ = false;
    bool closed_ = false;
    std::optional<std::string> error_;
};

}  // namespace

}  // namespace vesko::fw

// The stream WebKit reads the response from. It is pollable: the engine reads what has arrived
// on its own thread without waiting, and is woken when more comes; a caller that reads without
// polling blocks on a worker thread of GIO instead.
namespace vesko::fw {
namespace {

// GObject allocates this as raw zeroed memory and runs no C++ constructors, so the shared pointer
// lives on the heap behind a plain pointer.
struct BodyStream {
    // Must stay the first member: GObject treats a pointer to the stream as a pointer to its
    // parent type.
    GInputStream parent_instance;
    std::shared_ptr<BodyPump>* pump;
};

struct BodyStreamClass {
    GInputStreamClass parent_class;
};

// Filled in when the class is initialised; the finalizer needs it to call the parent's.
GObjectClass* body_stream_parent = nullptr;

BodyPump& pump_of(gpointer stream) { return **static_cast<BodyStream*>(stream)->pump; }

gssize body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    return pump_of(stream).take(buffer, count, true, cancellable, error);
}

gboolean body_stream_close(GInputStream* stream, GCancellable*, GError**) {
    pump_of(stream).close();
    return TRUE;
}

void body_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<BodyStream*>(object);
    // The pointer is null if the stream was created but not given a pump. A stream dropped without
    // being closed cancels its transfer here.
    if (self->pump != nullptr) (*self->pump)->close();
    delete self->pump;
    self->pump = nullptr;
    // Comes last, since the parent's finalizer goes on to tear down the object itself.
    body_stream_parent->finalize(object);
}

// A source that is ready while the pump has something for a read.
struct ReadySource {
    GSource source;
    std::shared_ptr<BodyPump>* pump;
};

gboolean ready_prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    // Readiness is a state and not an event: bytes that arrived before the source was attached are
    // found here. The timeout of -1 sets no time limit, so the loop relies on the wake-up from
    // arrived().
    return (*reinterpret_cast<ReadySource*>(source)->pump)->readable();
}

gboolean ready_check(GSource* source) { return (*reinterpret_cast<ReadySource*>(source)->pump)->readable(); }

gboolean ready_dispatch(GSource*, GSourceFunc callback, gpointer data) {
    return callback != nullptr ? callback(data) : G_SOURCE_CONTINUE;
}

void ready_finalize(GSource* source) {
    auto* self = reinterpret_cast<ReadySource*>(source);
    delete self->pump;
    self->pump = nullptr;
}

GSourceFuncs ready_funcs = {ready_prepare, ready_check, ready_dispatch, ready_finalize, nullptr, nullptr};

gboolean body_stream_can_poll(GPollableInputStream*) { return TRUE; }

gboolean body_stream_is_readable(GPollableInputStream* stream) { return pump_of(stream).readable(); }

GSource* body_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    auto& pump = *static_cast<BodyStream*>(static_cast<gpointer>(stream))->pump;
    GSource* ready = g_source_new(&ready_funcs, sizeof(ReadySource));
    // The source gets a shared pointer of its own, so the pump outlives the stream if the source
    // is destroyed later.
    reinterpret_cast<ReadySource*>(ready)->pump = new std::shared_ptr<BodyPump>(pump);
    // The child has no work of its own; it is there to make the pollable source that wraps it run.
    g_source_set_dummy_callback(ready);
    // Answers wake the context that is the thread's default now, so the source should be attached
    // to that same one.
    pump->watch(g_main_context_get_thread_default() != nullptr ? g_main_context_get_thread_default()
                                                                : g_main_context_default());
    GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
    // The pollable source holds its own reference to the child, so the one from g_source_new is
    // given up.
    g_source_unref(ready);
    return source;
}

gssize body_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
    return pump_of(stream).take(buffer, count, false, nullptr, error);
}

GType body_stream_type() {
    // A GType name can be registered once per process; the static's initialiser runs once even
    // when several threads arrive together.
    static const GType type = [] {
        GType registered = g_type_register_static_simple(
            G_TYPE_INPUT_STREAM, "VeskoHttpBodyStream", sizeof(BodyStreamClass),
            [](gpointer klass, gpointer) {
                body_stream_parent = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
                auto* stream_class = static_cast<GInputStreamClass*>(klass);
                stream_class->read_fn = body_stream_read;
                stream_class->close_fn = body_stream_close;
                static_cast<GObjectClass*>(klass)->finalize = body_stream_finalize;
            },
            sizeof(BodyStream),
            [](GTypeInstance* instance, gpointer) { reinterpret_cast<BodyStream*>(instance)->pump = nullptr; },
            static_cast<GTypeFlags>(0));
        const GInterfaceInfo pollable{
            [](gpointer iface, gpointer) {
                auto* pollable_iface = static_cast<GPollableInputStreamInterface*>(iface);
                pollable_iface->can_poll = body_stream_can_poll;
                pollable_iface->is_readable = body_stream_is_readable;
                pollable_iface->create_source = body_stream_create_source;
                pollable_iface->read_nonblocking = body_stream_read_nonblocking;
            },
            nullptr, nullptr};
        g_type_add_interface_static(registered, G_TYPE_POLLABLE_INPUT_STREAM, &pollable);
        return registered;
    }();
    return type;
}

}  // namespace
}  // namespace vesko::fw

namespace vesko::fw {

namespace {

// Ends a request with a status and an empty body of known length 0. The response keeps its own
// reference to the stream, so the local one is released at once.
void finish_plain(WebKitURISchemeRequest* request, guint status, const char* reason) {
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
    g_object_unref(empty);
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

}  // namespace

void serve_http_body(WebKitURISchemeRequest* request, const std::weak_ptr<HttpClient>& client, HttpBodyOffers& offers) {
    // A frame of another origin that got hold of an address still cannot read it: its request
    // names its own origin, and the answer carries no permission for other origins either.
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // Origin and method are checked before the token, so a request refused with 403 or 405 does
    // not use up the page's address.
    if (origin != nullptr && std::string_view(origin) != kAssetOrigin) return finish_plain(request, 403, "Forbidden");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && std::string_view(method) != "GET") return finish_plain(request, 405, "Method Not Allowed");
    auto address = parse_http_body_uri(webkit_uri_scheme_request_get_uri(request));
    if (!address || !offers.take(address->rid, address->token)) return finish_plain(request, 404, "Not Found");

    auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_type(), nullptr));
    // The pump gets a weak pointer to the client: an open stream does not keep the client alive,
    // and its reads fail once the client is gone.
    stream->pump = new std::shared_ptr<BodyPump>(std::make_shared<BodyPump>(client, address->rid));
    // The length -1 means unknown; the body ends when a read returns 0.
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(reinterpret_cast<GInputStream*>(stream), -1);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
    SoupMessageHeaders* reply = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(reply, "Content-Type", "application/octet-stream");
    // Asks for the body not to be stored, as it belongs to a single read.
    soup_message_headers_replace(reply, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, reply);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::shared_ptr<Responder> offering_body_url(std::shared_ptr<Responder> inner, std::uint64_t rid,
                                             std::shared_ptr<HttpBodyOffers> offers) {
    return std::make_shared<BodyUrlResponder>(std::move(inner), rid, std::move(offers));
}

}  // namespace vesko::fw
