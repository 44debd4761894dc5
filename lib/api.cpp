// The C++ interface of the encoder and the checks .
#include "encoder.h"
#include "lint.h"
#include "tessarix/tessarix.hpp"

namespace tessarix {

std::string to_betacode(std::string_view utf8, betacode_options options) {
    std::string out;
    size_t bad_at = 0;
    if (!encode_block(utf8.data(), utf8.size(), options.upper, &out, &bad_at)) {
        throw error(ERROR_UTF8, "the text is not UTF-8 at byte " + std::to_string(bad_at), bad_at);
    }
    return out;
}

std::vector<finding> lint(std::string_view betacode) {
    std::vector<lint_finding> found;
    lint_block(betacode.data(), betacode.size(), &found);
    std::vector<finding> out;
    for (lint_finding& f : found) {
        out.push_back({f.line, f.column, f.check, std::move(f.message), std::move(f.text)});
    }
    return out;
}

void lint(std::string_view betacode, const std::function<void(const finding_view&)>& each) {
    for (const finding& f : lint(betacode)) {
        each({f.line, f.column, f.check, f.message, f.text});
    }
}

struct encoder::state {
    betacode_options options;
    std::string input;
};

encoder::encoder(betacode_options options) : state_(new state{options, {}}) {}
encoder::~encoder() = default;
encoder::encoder(encoder&&) noexcept = default;
encoder& encoder::operator=(encoder&&) noexcept = default;

void encoder::write(std::string_view utf8, std::string&) { state_->input.append(utf8); }

void encoder::finish(std::string& out) {
    out += to_betacode(state_->input, state_->options);
    state_->input.clear();
}

}  // namespace tessarix
