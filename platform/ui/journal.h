// Journals that tests and the automation read: window messages, and the
// records written to and read from the flow pipe. They record facts, apart
// from the log, and are on from the start of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/messages.h"

namespace plat::ui::journal {

enum class Kind {
  Posted,        // PostMessage to a window, and input queued for it
  PostedThread,  // PostThreadMessage, PostMessage with no window, PostQuitMessage (as WM_QUIT)
  Sent,          // SendMessage
  // Posts and sends are recorded at the call, before the target can take them.
  Received,      // the target thread takes a sent message, or retrieves a posted one
};

struct MessageEntry {
  Kind kind = Kind::Posted;
  DWORD thread = 0;     // the thread that posts, sends or receives
  DWORD to_thread = 0;  // the thread of the target queue
  HWND hwnd = 0;
  UINT msg = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  // Filled by the annotator: a name for the target, a copy of a record that
  // lParam points to, taken at that moment.
  std::u16string note;
  std::vector<std::uint8_t> data;
};

// Called for each message entry before it is stored, on the thread that
// records it, with no layer lock held (for Received: before the procedure runs).
void SetAnnotator(std::function<void(MessageEntry&)> annotator);
void RecordMessage(MessageEntry entry);
std::vector<MessageEntry> Messages();

enum class PipeDirection { Written, Read };
struct PipeEntry {
  PipeDirection direction = PipeDirection::Written;
  DWORD thread = 0;
  std::vector<std::uint8_t> bytes;
};

// The flow engine calls this for each record it writes to or reads from its pipe.
void RecordPipe(PipeDirection direction, const void* record, std::size_t size);
std::vector<PipeEntry> PipeRecords();

// Turns recording on or off; it is on at start.
void Enable(bool on);
// Forgets every message and pipe entry recorded so far.
void Clear();

}  // namespace plat::ui::journal
