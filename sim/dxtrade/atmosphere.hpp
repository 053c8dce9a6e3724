// Atmosphere framing as the server side writes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dxsim {

// Length of a UTF-8 text in UTF-16 code units (what a Java server's
// String.length() counts). Bytes of invalid sequences count one unit each.
std::size_t utf16_length(std::string_view utf8);

// One message as "<len>|<message>" when message sizes are tracked, else as is.
std::string frame_message(std::string_view message, bool track_size);

// Several messages written back to back into one frame.
std::string frame_messages(const std::vector<std::string>& messages, bool track_size);

// The first frame of a connection that asked for the Atmosphere protocol:
// tracking id, client heartbeat interval (0: none) and padding character,
// each followed by "|", framed like any other message.
std::string handshake_frame(std::string_view tracking_id, bool track_size);

// A fresh tracking id: a random version-4 UUID in lower case.
std::string new_tracking_id();

}  // namespace dxsim
