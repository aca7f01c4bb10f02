// The notes file's reader on any bytes: what it accepts it writes back and
// reads again to the same notes; what it refuses leaves the notes empty.
#include <string>

#include "document/Notes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string json(reinterpret_cast<const char*>(data), size);
  TNotes notes;
  notes.FileSize = 1;
  const TNotesRead result = NotesFromJson(json, notes);
  if (result != TNotesRead::Ok) {
    if (!(notes == TNotes{})) __builtin_trap();
    return 0;
  }
  TNotes again;
  if (NotesFromJson(NotesToJson(notes), again) != TNotesRead::Ok || !(again == notes)) __builtin_trap();
  return 0;
}
