// The line protocol between the browser control and its WebKitGTK helper,
// over one stream socket. Each message is one line of blank-separated words;
// texts travel as Base64 ("-" for an empty one). A frame line is followed by
// its pixel bytes.
//
// Control to helper:
//   NAV <url> <post data> <headers>     navigate (post data: a POST)
//   DECIDE <id> <0 go on | 1 cancel>    the answer to a BEFORE
//   SIZE <width> <height>               the view's size in pixels
//   CHAR <code>                         a typed character (UTF-16 unit)
//   CLICK <x> <y>                       a click in view coordinates
//   SILENT <0|1>                        answer script dialogs without showing them
//   QUIT
// Helper to control:
//   BEFORE <id> <url> <post data> <headers>   a main-frame navigation waits for DECIDE
//   COOKIE <name> <value> <domain> <path> <host only> <secure> <http only> <expires>
//   COMPLETE <url>                      committed; the COOKIE lines of that address came just before
//   ERROR <url> <error number>
//   FRAME <width> <height>              then width x height x 4 bytes of ARGB, row after row
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plat::browser::protocol {

std::string Encode(std::string_view bytes);
std::string Decode(std::string_view word);
std::vector<std::string> Words(std::string_view line);

}  // namespace plat::browser::protocol
