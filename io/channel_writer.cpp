#include "io/channel_writer.h"

#include <charconv>

#include "io/atomic_file.h"

namespace {

// The shortest text that reads back to x; a negative zero is written 0.
std::string shortest(double x) {
    if (x == 0) return "0";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, x).ptr;
    return std::string(text, end);
}

// "re", or "re+imI" / "re-imI" when the imaginary part is not 0, as the reader reads elements.
std::string element_text(Complex x) {
    std::string text = shortest(x.real());
    if (x.imag() != 0) text += (x.imag() > 0 ? "+" : "") + shortest(x.imag()) + "I";
    return text;
}

}  // namespace

std::string channel_file_text(const ChannelFile& channel) {
    std::string text;
    const char* names[] = {"D", "N", "J", "K", "M", "C"};
    const int sizes[] = {channel.D, channel.N, channel.J, channel.K, channel.M, channel.C};
    for (int i = 0; i < 6; ++i)
        text += std::string(names[i]) + " = " + std::to_string(sizes[i]) + "\n";
    // The output dimension only where it differs: a square channel's file is as it always was.
    if (channel.rectangular())
        text += "Output dimension D_out = " + std::to_string(channel.output_D()) + "\n";
    for (std::size_t m = 0; m < channel.kraus.size(); ++m) {
        text += "Cap" + std::to_string(m + 1) + "={";
        const auto& rows = channel.kraus[m];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            text += r ? ",{" : "{";
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                text += (c ? "," : "") + element_text(rows[r][c]);
            text += "}";
        }
        text += "}\n";
    }
    return text;
}

bool write_channel_file(const std::string& path, const ChannelFile& channel, std::string& error) {
    return write_report_file(path, channel_file_text(channel), error);
}
