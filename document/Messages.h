// What the document tells the user: the Open, patches, comments.
#pragma once

#include <string>

// The Open's boxes and memo lines.
inline constexpr const char* kSorry = "Sorry ):";
// Each constant here points to a string literal, which lasts as long as the program, so the
// pointer can be handed on and needs no freeing.
inline constexpr const char* kInfoCaption = "Info...";
inline constexpr const char* kMsgNoHeaderInfo = "Could not retrieve all Header Information.";
inline constexpr const char* kMsgNoSectionInfo = "Could not retrieve all Section Information.";
inline constexpr const char* kMsgNoImportInfo = "Could not retrieve all Import Information.";
inline constexpr const char* kMsgFoundMZ = "Found an MZ Header.";
inline constexpr const char* kMsgFoundPE = "Found a PE Header.";
inline constexpr const char* kMsgDisassemblyComplete = "Disassembly Complete";
inline constexpr const char* kMsgOriFailed = "Creating the backup .ori file failed.";
// Patches.
inline constexpr const char* kMsgBackupFailed = "Creating the backup failed.";
inline constexpr const char* kMsgPatchReadOnly = "The file is open read-only; nothing was written.";
inline constexpr const char* kMsgPatchOutside =
    "The instruction lies outside the code in the file; nothing was written.";
inline constexpr const char* kMsgNotArm = "Currently Quenfit only supports ARM CPUs";
// CommentRefusal returns this pointer for its caller to show. A tab does not lead here: it becomes
// a space once the text is accepted.
inline constexpr const char* kMsgCommentControl =
    "A comment cannot hold line breaks or other control characters; nothing was changed.";
inline constexpr const char* kMsgOpenReadOnly = "The file is open read-only.";
inline constexpr const char* kMsgNothingToUndo = "There is nothing to undo.";
inline constexpr const char* kMsgNothingToRedo = "There is nothing to redo.";
inline constexpr const char* kMsgOriSkipped =
    "No .ori file was made: the notes of this file record patches, so it is no longer the file before them.";
// The suffix is spelled out in this text while NotesPathFor appends kNotesSuffix, so a change of
// that constant has to be made here by hand as well.
inline constexpr const char* kMsgAskNotesWrite =
    "The file was opened read-only. Write its notes (comments) beside it, in a .quenfit file?";
// The memo line of a patch made without its ".bak" backup.
inline constexpr const char* kMemoNoBackup =
    "The patch was written, but no .bak backup of the file before it was saved.";
inline constexpr const char* kMsgPatchNotRevertable =
    "This patch can no longer be reverted: the file no longer holds the bytes it wrote.";
inline std::string MsgFileNotOpened(const std::string& path) { return "The file " + path + " could not be opened."; }
// Both counts are bytes, printed in decimal. With code 4 and row 2 the text begins "The
// instruction takes 4 bytes and the row 2", and it points to the hex view because that one is not
// bound to the row's size.
inline std::string MsgRowSizeDiffers(std::size_t code, std::size_t row) {
  return "The instruction takes " + std::to_string(code) + " bytes and the row " + std::to_string(row) +
         "; nothing was written. The hex view (Alt+4) writes any bytes.";
}
