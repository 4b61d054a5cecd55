// Quoting refused input in messages: short, one line, nothing a terminal acts on.
#include "io/message_text.h"

namespace {

// Length of the valid UTF-8 sequence at text[i] of a character that is shown as it is, or 0
// for a byte that must be escaped (a control character, DEL, a C1 control, not UTF-8).
std::size_t printable_length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead >= 0x20 && lead < 0x7f) return 1;
    std::size_t length;
    unsigned int code;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, code = lead & 0x1fu;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, code = lead & 0x0fu;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, code = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0u) != 0x80u) return 0;
        code = (code << 6) | (byte(i + k) & 0x3fu);
    }
    const unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;                                // overlong, beyond Unicode, or a surrogate
    if (code >= 0x80 && code <= 0x9f) return 0;  // C1 controls, e.g. CSI
    return length;
}

std::string escape_byte(unsigned char c) {
    switch (c) {
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default: {
            const char* digits = "0123456789abcdef";
            return std::string("\\x") + digits[c >> 4] + digits[c & 0xf];
        }
    }
}

// Escapes text from its start, character by character, until `limit` characters are out;
// `complete` tells whether the whole text went.
std::string escape_prefix(const std::string& text, std::size_t limit, bool& complete) {
    std::string shown;
    std::size_t i = 0;
    for (std::size_t characters = 0; i < text.size() && characters < limit; ++characters) {
        const std::size_t length = printable_length(text, i);
        if (length == 0) {
            shown += escape_byte(static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    complete = i == text.size();
    return shown;
}

}  // namespace

std::string escape_for_message(const std::string& text) {
    bool complete;
    return escape_prefix(text, text.size(), complete);
}

std::string quote_for_message(const std::string& text, std::size_t limit) {
    bool complete;
    std::string shown = escape_prefix(text, limit, complete);
    return complete ? shown : shown + "...";
}
