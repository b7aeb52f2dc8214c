/*
 * Carries commands from a page to native code, and answers, events and channel messages back. The
 * runtime script posts a JSON text; on_message reads its envelope, checks where it came from,
 * builds the arguments and hands an Invocation to the app's dispatch. A PageResponder goes along
 * and turns the result into a reply envelope, which the script unpacks again, so the two sides
 * must change together. Events and channel messages travel as short scripts that call the runtime
 * object. attach_bridge wires this up per window and must inject the runtime first, because the
 * other scripts look for its object.
 */
#include "framework/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include "framework/text.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

#include "base/base64.hpp"
#include "framework/app_impl.hpp"
#include "framework/asset_scheme.hpp"
#include "framework/window_state.hpp"

namespace vesko::fw {

// In the script, a Channel restores the order of its messages: if index 1 arrives before 0, it
// waits in `early` until 0 has been handed over. A skipped index would hold back the later ones
// for good, so the native side has to count from 0 without gaps.
std::string bridge_runtime_script(std::string_view token) {
    // listen() registers its callback before the native call, so an event that arrives ahead of
    // the answer still finds it, and a failed call removes it again. run() deletes a `once` entry
    // before calling it, so a nested delivery cannot fire it twice, and it ignores unknown ids.
    // Binary arguments go out as arrays of numbers: the bytes 1 and 255 become [1,255].
    static constexpr std::string_view kRuntime = R"JS((function () {
  if (window !== window.top) return;
  if (location.protocol !== 'app:' || location.host !== 'localhost') return;
  if (window.__VESKO_SHELL__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.vesko;
  if (!handler) return;
  var TOKEN = @TOKEN@;
  var post = handler.postMessage.bind(handler);
  var callbacks = new Map();
  var nextId = 1;

  var fromBase64 = typeof Uint8Array.fromBase64 === 'function' ? Uint8Array.fromBase64.bind(Uint8Array) : null;
  function toBytes(base64) {
    if (fromBase64) return fromBase64(base64);
    var text = atob(base64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }
  function open(envelope) {
    if (Object.prototype.hasOwnProperty.call(envelope, 'bytes')) {
      var bytes = toBytes(envelope.bytes);
      if (typeof envelope.at !== 'string' || !envelope.ok || typeof envelope.ok !== 'object') return bytes;
      envelope.ok[envelope.at] = bytes;
      return envelope.ok;
    }
    return envelope.ok;
  }
  function replacer(key, value) {
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
    return value;
  }
  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try {
        text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, token: TOKEN }, replacer);
      } catch (error) {
        reject(errorText(error));
        return;
      }
      post(text).then(function (reply) {
        var envelope = JSON.parse(reply);
        if (Object.prototype.hasOwnProperty.call(envelope, 'err')) reject(envelope.err);
        else resolve(open(envelope));
      }, function (error) { reject(errorText(error)); });
    });
  }
  function registerCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: Boolean(once) });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function listen(event, handler) {
    var id = registerCallback(handler);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function unlisten() {
        unregisterCallback(id);
        return invoke('plugin:event|unlisten', { event: event, handler: id });
      };
    }, function (error) { unregisterCallback(id); throw error; });
  }
  function emit(event, payload) { return invoke('plugin:event|emit', { event: event, payload: payload }); }
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload });
  }
  function Channel(onmessage) {
    var self = this;
    var next = 0;
    var early = new Map();
    this.onmessage = onmessage || function () {};
    this.id = registerCallback(function (delivery) {
      early.set(delivery.index, delivery.message);
      while (early.has(next)) {
        var message = early.get(next);
        early.delete(next);
        next++;
        self.onmessage(open(message));
      }
    });
  }
  Channel.prototype.toJSON = function () { return this.id; };
  function run(id, data) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(data);
  }
  Object.defineProperty(window, '__VESKO_SHELL__', {
    value: Object.freeze({
      invoke: invoke, listen: listen, emit: emit, emitTo: emitTo, Channel: Channel,
      registerCallback: registerCallback, unregisterCallback: unregisterCallback,
      __event: function (message) { run(message.id, message); },
      __channel: function (id, index, message) { run(id, { index: index, message: message }); }
    }),
    writable: false, configurable: false, enumerable: false
  });
})();
)JS";
    std::string script(kRuntime);
    auto at = script.find("@TOKEN@");
    // 7 is the length of the placeholder. dump() adds the quotes and escapes, so the token abc
    // lands in the script as "abc". The placeholder must stay in the runtime text, since replace()
    // throws when find() had no match.
    script.replace(at, 7, nlohmann::json(std::string(token)).dump());
    return script;
}

// A press starts a window drag and the second press of a double click toggles maximize. A control
// blocks this when it lies inside the region or is the region itself; a label wrapped around the
// whole region does not. The script reads the runtime object once at its start, so it does nothing
// if it runs earlier than the runtime.
std::string drag_region_script() {
    return R"JS((function () {
  var shell = window.__VESKO_SHELL__;
  if (window !== window.top || !shell) return;
  var controls = 'button, a, input, textarea, select, label, [role="button"], [contenteditable=""], [contenteditable="true"]';
  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    var region = event.target.closest('[data-drag-region]');
    if (!region) return;
    var control = event.target.closest(controls);
    if (control && region.contains(control)) return;
    event.preventDefault();
    var command = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    shell.invoke(command).catch(function () {});
  });
})();
)JS";
}

std::string local_page_guard(std::string_view script) {
    // The line break before the closing brace matters: without it, a script that ends in a //
    // comment would swallow the brace. Inside this block, a plug-in's top-level let and const stay
    // local to it.
    return "if (window === window.top && window.__VESKO_SHELL__) {\n" + std::string(script) + "\n}\n";
}

std::string reply_value(const nlohmann::ordered_json& value) {
    // Invalid UTF-8 in a value is replaced by U+FFFD; the default error handler would throw here
    // and the page would not get this answer.
    return nlohmann::ordered_json{{"ok", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reply_bytes(const Bytes& bytes) {
    std::string envelope;
    // Base64 takes four characters for each started group of three bytes, so 4 bytes need (4 + 2)
    // / 3 * 4 = 8. The constant covers the text around them.
    envelope.reserve(14 + (bytes.size() + 2) / 3 * 4);
    envelope += R"({"bytes":")";
    base::base64_append(envelope, bytes);
    envelope += "\"}";
    return envelope;
}

// On the page, open() sets the bytes as member `key` of `value`. If `value` is null or a scalar,
// open() returns the bytes alone and the value is lost, so pass an object.
std::string reply_value_with_bytes(const nlohmann::json& value, std::string_view key, const Bytes& bytes) {
    // The bytes go last and unescaped (base64 needs no escaping), so they are copied once.
    std::string envelope = nlohmann::json{{"ok", value}, {"at", std::string(key)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Dropping the closing brace reopens the object: {"at":"data","ok":{}} continues with
    // ,"bytes":"..." and is closed again at the end.
    envelope.pop_back();
    envelope.reserve(envelope.size() + 12 + (bytes.size() + 2) / 3 * 4);
    envelope += R"(,"bytes":")";
    base::base64_append(envelope, bytes);
    envelope += "\"}";
    return envelope;
}

// The page rejects the promise as soon as the member "err" is present, even when its text is
// empty.
std::string reply_error(std::string_view message) {
    return nlohmann::json{{"err", std::string(message)}}.dump(-1, ' ', false,
                                                              nlohmann::json::error_handler_t::replace);
}

std::string event_script(std::string_view event, const nlohmann::json& payload, std::uint64_t handler) {
    // `id` is the callback number that the page passed to listen(); the runtime uses it to find
    // the handler, which then receives this whole object.
    nlohmann::json message{{"event", std::string(event)}, {"payload", payload}, {"id", handler}};
    return fill("window.__VESKO_SHELL__ && window.__VESKO_SHELL__.__event({});",
                       message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The envelope goes into the script as source text, not as a quoted string, so it must be complete
// JSON such as reply_value or reply_bytes returns. The leading test makes the call do nothing on a
// page without the runtime.
std::string channel_script(std::uint64_t channel, std::uint64_t index, const std::string& envelope) {
    return fill("window.__VESKO_SHELL__ && window.__VESKO_SHELL__.__channel({}, {}, {});", channel, index,
                       envelope);
}

namespace {

// Reads the envelope's top-level members and measures how deep its members go, without building
// anything: the parser keeps its own nesting on the heap, this handler only counts.
class EnvelopeReader final : public nlohmann::json::json_sax_t {
public:
    using json = nlohmann::json;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(json::number_integer_t) override { return scalar(); }
    bool number_unsigned(json::number_unsigned_t) override { return scalar(); }
    bool number_float(json::number_float_t, const json::string_t&) override { return scalar(); }
    bool binary(json::binary_t&) override { return scalar(); }
    bool string(json::string_t& value) override {
        // At depth 1 a string belongs directly to the root, so a "cmd" nested inside the arguments
        // is not mistaken for the command.
        if (depth_ == 1) {
            if (key_ == "cmd") command_ = value;
            if (key_ == "token") token_ = value;
        }
        return scalar();
    }
    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    // Clearing the old value here also covers a repeat of another type: {"cmd":"a","cmd":1} ends
    // up with no command, because a number does not set it.
    bool key(json::string_t& name) override {
        if (depth_ == 1) {
            key_ = name;
            // A repeated member counts as its last occurrence, as when the tree is built.
            if (key_ == "cmd") command_.reset();
            if (key_ == "token") token_.reset();
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Kept as a flag because a command may already have been read before the text turned out
        // to be broken; result() tests it first.
        failed_ = true;
        return false;
    }

    std::expected<PageEnvelope, std::string> result() const {
        if (failed_ || !root_is_object_) return std::unexpected("the message is not a JSON object");
        if (!command_) return std::unexpected("the message names no command");
        // A token that is missing or not a string is no error here. It becomes empty text, and the
        // comparison in on_message decides.
        return PageEnvelope{*command_, token_.value_or(""), args_depth_};
    }

private:
    bool scalar() {
        if (depth_ == 0) root_is_object_ = false;
        return true;
    }
    // In {"args":{"a":[1]}} the root takes depth_ to 1, the args object to 2 and the array to 3,
    // so args_depth_ ends at 2. The maximum is kept because close() lowers depth_ again.
    bool open(bool object) {
        if (depth_ == 0) root_is_object_ = object;
        ++depth_;
        // Any member counts, not only `args`: the whole message is built into a tree later.
        if (depth_ >= 2) args_depth_ = std::max(args_depth_, depth_ - 1);
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool root_is_object_ = false;
    bool failed_ = false;
    std::string key_;
    std::optional<std::string> command_;
    std::optional<std::string> token_;
    std::size_t args_depth_ = 0;
};

}  // namespace

std::expected<PageEnvelope, std::string> read_page_envelope(std::string_view text) {
    EnvelopeReader reader;
    // The flag `true` makes the parser insist on the end of input, so text after the object is an
    // error; `false` refuses comments in the JSON.
    nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true, false);
    return reader.result();
}

std::expected<nlohmann::json, std::string> read_page_args(std::string_view text, const PageEnvelope& envelope) {
    auto invalid = [&](const std::string& reason) {
        return std::unexpected(fill("invalid args `args` for command `{}`: {}", envelope.command, reason));
    };
    // Both bounds are tested before parse(), which is the step that allocates the tree. Exactly 64
    // MiB and exactly 32 levels still pass. The depth comes from `envelope`, so it must have been
    // read from this same text.
    if (text.size() > MAX_MESSAGE_BYTES)
        return invalid(fill("the message is larger than {} MiB", MAX_MESSAGE_BYTES / (1024 * 1024)));
    if (envelope.args_depth > MAX_ARGUMENT_DEPTH)
        return invalid(fill("the arguments are nested deeper than {} levels", MAX_ARGUMENT_DEPTH));
    // With exceptions switched off, a syntax error comes back as a discarded value.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return invalid("the message is not a JSON object");
    auto args = parsed.find("args");
    if (args == parsed.end() || args->is_null()) return nlohmann::json::object();
    // `args` is returned whatever its type, so an array or a number gets through to the command.
    return std::move(*args);
}

namespace {

// Answers one page call. The WebKit reply object is only touched on the main thread.
class PageResponder final : public Responder {
public:
    // Takes its own references, because the answer may come long after the signal handler has
    // returned. They are released in the task that send() posts.
    PageResponder(AppImpl& app, std::string command, WebKitScriptMessageReply* reply, JSCContext* js)
        : app_(app), command_(std::move(command)), reply_(webkit_script_message_reply_ref(reply)),
          js_(JSC_CONTEXT(g_object_ref(js))) {}
    ~PageResponder() override {
        // A handler that dropped the call without answering must not leave the page waiting.
        send(reply_error(fill("Command {} ended without an answer", command_)));
    }
    void resolve(nlohmann::ordered_json value) override { send(reply_value(value)); }
    void resolve_bytes(Bytes bytes) override { send(reply_bytes(bytes)); }
    void resolve_with_bytes(nlohmann::json value, std::string key, Bytes bytes) override {
        send(reply_value_with_bytes(value, key, bytes));
    }
    void reject(std::string message) override { send(reply_error(message)); }

private:
    void send(std::string envelope) {
        // The atomic exchange picks one winner when several threads answer at once. It also guards
        // the references: a second task would release them twice.
        if (answered_.exchange(true)) return;
        // The task captures the pointers and the text but not `this`, so the responder may be gone
        // by the time it runs.
        app_.run_on_main([reply = reply_, js = js_, envelope = std::move(envelope)] {
            // A C string is enough: JSON output escapes NUL characters and base64 has none, so the
            // text is not cut short.
            JSCValue* value = jsc_value_new_string(js, envelope.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        });
    }

    AppImpl& app_;
    std::string command_;
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    std::atomic<bool> answered_{false};
};

// Owned by the signal connection made in attach_bridge. It does not own the app or the window, so
// both have to outlive that connection.
struct BridgeLink {
    AppImpl* app;
    Window* window;
};

// TRUE tells WebKit that the reply has been taken over, even if the answer comes later. FALSE is
// returned before a responder exists.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto& link = *static_cast<BridgeLink*>(data);
    Window& window = *link.window;
    if (window.gtk_window() == nullptr) return FALSE;  // closing: WebKit rejects the call itself
    // A message that is not a string becomes empty text, which fails as JSON below and is rejected
    // like other malformed input.
    gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    const std::string text = raw != nullptr ? raw : "";
    g_free(raw);
    auto envelope = read_page_envelope(text);
    std::string command = envelope ? envelope->command : std::string{};
    // Created before the checks, so that each path below has something to answer with. It gets a
    // copy of the command, which is moved away later.
    auto responder = std::make_shared<PageResponder>(*link.app, command, reply, jsc_value_get_context(value));
    if (!envelope) {
        responder->reject(envelope.error());
        return TRUE;
    }
    // Where the call comes from is decided first, by what the shell knows: the web view's
    // address and the secret that only the main frame's runtime holds. A message from anywhere
    // else is refused before its arguments are read.
    bool local = envelope->token == window.state().token && window.is_local_page();
    if (!local) {
        // The arguments stay an empty object, and the last parameter tells dispatch that the call
        // is not local.
        link.app->dispatch(window, Invocation{command, nlohmann::json::object(), window.label(), responder}, false);
        return TRUE;
    }
    auto args = read_page_args(text, *envelope);
    if (!args) {
        responder->reject(args.error());
        return TRUE;
    }
    Invocation call{std::move(command), std::move(*args), window.label(), responder};
    link.app->dispatch(window, std::move(call), local);
    return TRUE;
}

}  // namespace

// The window's token and content manager must be set by now. The token is written into the script
// here while on_message compares with the current one, so changing it later would make calls from
// this script fail the test.
void attach_bridge(Window& window, AppImpl& app) {
    auto& state = window.state();
    WebKitUserContentManager* content = state.content_manager;
    auto add_script = [content](const std::string& source) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        // The content manager holds its own reference to the script.
        webkit_user_script_unref(script);
    };
    // Scripts with the same injection time run in the order they are added, so the runtime stays
    // first.
    add_script(bridge_runtime_script(state.token));
    add_script(drag_region_script());
    if (auto plugins = app.plugin_scripts(); !plugins.empty()) add_script(local_page_guard(plugins));

    std::string name(kMessageHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
    auto* link = new BridgeLink{&app, &window};
    state.bridge_link = link;
    // The signal detail limits on_message to messages for this handler name. The destroy function
    // frees the link when the connection ends, so state.bridge_link must not be deleted elsewhere.
    g_signal_connect_data(content, ("script-message-with-reply-received::" + name).c_str(), G_CALLBACK(on_message),
                          link, [](gpointer data, GClosure*) { delete static_cast<BridgeLink*>(data); },
                          GConnectFlags{});
}

}  // namespace vesko::fw
