// A responder for unit tests that call command handlers directly: it keeps the one answer it
// gets (and counts answers, so a test can tell "none" from "twice").
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "framework/app.hpp"

namespace vesko::fw::testing {

struct Answer {
    int count = 0;
    std::optional<nlohmann::ordered_json> value;  // bytes arrive as a binary value
    std::optional<std::string> error;
};

class RecordingResponder final : public Responder {
public:
    explicit RecordingResponder(Answer& answer) : answer_(answer) {}
    void resolve(nlohmann::ordered_json value) override {
        ++answer_.count;
        answer_.value = std::move(value);
    }
    void resolve_bytes(Bytes bytes) override {
        ++answer_.count;
        answer_.value = nlohmann::ordered_json::binary(std::move(bytes));
    }
    void reject(std::string message) override {
        ++answer_.count;
        answer_.error = std::move(message);
    }

private:
    Answer& answer_;
};

}  // namespace vesko::fw::testing
