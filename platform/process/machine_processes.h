// The programs the layer started, as every program of the simulated machine
// sees them: each start is noted in "<root>/processes/<pid>" (the program's
// Windows path and its command line) and the note goes when the program ends.
// Internal to platform/process; process_list.h reads the notes.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"

namespace plat::process::machine {

void NoteStarted(DWORD pid, const std::u16string& image, const std::u16string& command_line);
void NoteEnded(DWORD pid);

struct Note {
  DWORD pid = 0;
  std::u16string image;
  std::u16string command_line;
};
// The notes of programs still alive; notes of programs gone are dropped.
std::vector<Note> LiveNotes();

}  // namespace plat::process::machine
