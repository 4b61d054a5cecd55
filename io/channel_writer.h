#pragma once

#include <string>

#include "io/channel_file.h"

// The text of a channel file that read_channel_file reads back to exactly this channel: the six
// size lines (and "Output dimension D_out = ..." for a channel between spaces of different
// dimension), then one line per Kraus operator ("Cap1={{1,0},{0,1}}"), every element written
// with the fewest digits that read back to the same double.
std::string channel_file_text(const ChannelFile& channel);

// Writes channel_file_text(channel) whole or not at all (see write_report_file). False, with
// error set to the reason, when it could not be written.
bool write_channel_file(const std::string& path, const ChannelFile& channel, std::string& error);
