#include "base/mail_link.hpp"

#include "base/strings.hpp"

namespace vesko::base {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. A '%' without two hex digits after it, as in "%2"
        // or "%zz", is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool is_attachment_field(std::string_view field) {
    // Decoding comes first so that encoded letters and spaces reach the trim and the lower-casing:
    // "%20Att%61ch=x" becomes " Attach", then "attach". A field without '=' is all name.
    const std::string name = ascii_lower(trim(percent_decoded(field.substr(0, field.find('=')))));
    return name == "attach" || name == "attachment";
}

}  // namespace

Url without_mail_attachments(Url url) {
    if (url.scheme() != "mailto") return url;
    // A mail link has no use for a fragment, but mail programs read the text after "#" as more
    // header fields ("#?attach=…", "?body=a#&attach=…"), out of reach of the filter below.
    url.record.fragment.reset();
    if (!url.record.query) return url;
    std::string kept;
    bool dropped = false;
    for (std::string_view field : split(*url.record.query, '&')) {
        if (is_attachment_field(field)) {
            dropped = true;
            continue;
        }
        if (!kept.empty()) kept += '&';
        kept += field;
    }
    if (!dropped) return url;
    if (kept.empty()) {
        url.record.query.reset();
    } else {
        url.record.query = std::move(kept);
    }
    return url;
}

}  // namespace vesko::base
