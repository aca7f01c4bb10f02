// TDocument: one open file and all that is kept of it: the image, its listing
// rows and header views' rows, patches (words and bytes) with their undo and
// redo, the copies kept beside the file, comments, notes and the patch
// journal, the history of jumps and the target index. It has no window: what
// changed, what the user is to be told or asked go to a listener.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arm/WordDecoder.h"
#include "document/Messages.h"
#include "document/NavHistory.h"
#include "document/Notes.h"
#include "document/Patch.h"
#include "listing/Grid.h"
#include "listing/HeaderRows.h"
#include "listing/ListingDecoder.h"
#include "listing/ListingStream.h"
#include "listing/RowArithmetic.h"
#include "listing/TargetIndex.h"
#include "pe/BinFile.h"

// How a file is opened.
struct TOpenOptions {
  std::string Path;
  // No write into the file and no ".ori" backup (a front without a user).
  bool ReadOnly = false;
  // False: the Open stops after the header views.
  bool ListingWanted = true;
  // No closing box at the end of the listing (the command line, a script).
  bool Silent = false;
  // The path was chosen in the file dialog. A path given otherwise is checked
  // first: a missing file leaves the open one as it was.
  bool Chosen = false;
  // The decoder of the rows: the full ARM decoder instead of the classic one.
  bool FullDecoding = false;
  // The user asked for it read-only (File > Open Read-Only): nothing is written
  // beside the file, its notes only once the user agrees.
  bool UserReadOnly = false;
  // False: the Open makes no ".ori" copy (quenfit-cli's patch makes it once it
  // knows the file is one it can patch, with MakeOriginalCopy).
  bool OriginalCopy = true;
};

enum class TOpenResult {
  Failed,      // no file, or one whose headers could not be read: reported
  Opened,      // the file is open and can be worked on
  Superseded,  // an Open run from the fill's event pass took its place
};

// What a patch (Assemble, Undo Assemble, a revert from the journal) came to.
enum class TPatchOutcome {
  Patched,  // written (a failed flush included: the bytes are in the file's pages)
  InvalidInstruction,
  ReadOnly,
  OutsideCode,
  FileChanged,
  NotRevertable,
  NothingToUndo,  // shown as information, not as an error
  NothingToRedo,
  BytesOutside,
  BytesUnmapped,
};
// The message of an outcome that wrote nothing, nullptr for Patched.
const char* PatchOutcomeMessage(TPatchOutcome outcome);

// Where Follow took the listing.
enum class TFollowResult {
  NoTarget,    // not a listing row, or its instruction has no target
  FileLost,    // the word's page is no longer backed by the file
  OutOfRange,  // the target lies outside the listing
  Jumped,
};

// What became of the open file's notes file.
enum class TNotesState {
  None,         // no notes: before an Open, or a file without a listing
  Kept,         // read (or there was none yet): every change is saved
  LeftAlone,    // it could not be read: nothing is written over it
  WriteFailed,  // the last save failed (reported once); the next change tries again
};

// The undo record: the offset, byte-code and disassembly texts of the row last patched.
struct TUndoRecord {
  std::string Offset;
  std::string ByteCode;
  std::string Disassembly;
};

// What a document tells the front that shows it, in the order it happens.
class IDocumentListener {
 public:
  virtual ~IDocumentListener() = default;

  // Texts for the user: a line of the message memo, an error box, a box with a caption.
  virtual void Memo(const std::string& line) = 0;
  virtual void Error(const std::string& text) = 0;
  virtual void Notice(const std::string& caption, const std::string& text, bool isError) = 0;

  // An Open found its file and replaces the open one; it got the file (path:
  // the one opened); the file can be worked on.
  virtual void OpenStarted() = 0;
  virtual void FileOpened(const std::string& path) = 0;
  virtual void FileReady() = 0;
  // The file's pages are no longer backed: another program cut it.
  virtual void FileLost() = 0;

  virtual void HeaderRowsChanged() = 0;
  virtual void SectionRowsChanged() = 0;
  virtual void RowCountChanged() = 0;
  virtual void RowsChanged(int firstRow, int lastRow) = 0;
  virtual void CommentsChanged(int firstRow, int lastRow) = 0;
  virtual void CurrentRowChanged() = 0;
  // The current row changed by a jump (Follow, a reference, Back, Forward).
  virtual void CurrentRowJumped() = 0;
  virtual void PatchesChanged() = 0;
  // Everything of the previous file is gone: its notes, history and index.
  virtual void FileClosed() = 0;
  virtual void NotesStateChanged(TNotesState state) = 0;

  // The fill: it starts (the progress shown, the memo held), moves on, lets
  // pending events run, ends (the memo released); Stopped comes last on every
  // way out, an error's too. Ending: the application is closing.
  virtual void FillStarted() = 0;
  virtual void FillProgress(int value) = 0;
  virtual void FillPause() = 0;
  virtual void FillEnded() = 0;
  virtual void FillStopped() = 0;
  virtual bool Ending() = 0;
  // Another program changed the names of addresses in the notes: the
  // addresses whose name is now other (the full decoder already shows them).
  virtual void LabelsChanged(const std::vector<std::uint64_t>& addresses) { (void)addresses; }

  // A yes/no question for the user; a front without one answers no.
  virtual bool Ask(const std::string& /*text*/) { return false; }
  // The bytes patched since the Open, or the hex view's cursor, changed.
  virtual void HexChanged() {}
};

inline constexpr int kGaugeMax = 1000;

class TDocument {
 public:
  explicit TDocument(IDocumentListener& listener);
  ~TDocument();
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  // Replaces the open file with options.Path. Everything of the previous
  // file goes first, whether or not this one opens (only a silent Open that
  // finds no file at the path leaves it).
  TOpenResult Open(const TOpenOptions& options);
  // Closes the file (the application ends).
  void Close();

  // The listing fill, run by Open for an ARM file, and again in place when the
  // decoder changes. silent: no closing box.
  void FillListing(bool silent);
  // Chooses the decoder for the fills to come; refills nothing.
  void SetFullDecoding(bool on) { fullDecoding_ = on; }
  bool FullDecoding() const { return fullDecoding_; }
  // The decoder of the open image's rows, as the option chooses it.
  const disasm::IWordDecoder& ChosenDecoder();
  // Counts the Opens that got a file: a caller that runs events can tell
  // whether an Open took over meanwhile.
  std::uint64_t OpenSerial() const { return openSerial_; }
  // Counts the images the document has held: tells an analysis of one image from the next's.
  std::uint64_t ImageSerial() const { return imageSerial_; }

  // How much fill work runs between two passes of pending events.
  void SetFillEventSlice(std::chrono::milliseconds slice) { fillEventSlice_ = slice; }
  std::chrono::milliseconds FillEventSlice() const { return fillEventSlice_; }
  // Whether the fill builds the target index (the fill benchmark measures both).
  void SetIndexTargets(bool on) { indexTargets_ = on; }

  const std::string& Path() const { return path_; }
  // Whether the last Open was asked to leave the file unwritten, and to list it.
  bool ReadOnly() const { return readOnly_; }
  bool ListingWanted() const { return listingWanted_; }
  TBinFile& Image() { return *image_; }
  const TBinFile& Image() const { return *image_; }
  TCodeRange CodeRange() const;
  // Where the listing's rows lie: a word each, or with Thumb code among them
  // as the analysis laid them out (known once it is done).
  TRowLayout Layout() const;
  // Makes the rows and decoders of the open image ready without a fill (the
  // full decoder's analysis, at once): for fronts that list from the file.
  void PrepareListing();
  // The decoder of the open image's Thumb rows; none before the analysis or
  // for ARM code alone.
  const disasm::IThumbDecoder* ThumbDecoder() const;
  // The rows of rows decoded a block at a time on several processors, for
  // Thumb-2 code (none otherwise); valid while the decoder and its names stay.
  std::unique_ptr<TRowsAhead> MakeRowsAhead(const TCodeRows& rows) const;
  // The rows the fill lists (none for a file that gets no listing).
  TCodeRows ListingRows() const;
  // The last row of the listing: of the grid, or of ListingRows when the
  // Open left the grid unfilled.
  int LastListingRow() const;

  // The listing rows; row 0 holds the column titles.
  TDasmGrid& Grid() { return grid_; }
  const TDasmGrid& Grid() const { return grid_; }
  TNameValueRows& HeaderRows() { return headers_; }
  const TNameValueRows& HeaderRows() const { return headers_; }
  TNameValueRows& SectionRows() { return sections_; }
  const TNameValueRows& SectionRows() const { return sections_; }
  const TTargetIndex& Targets() const { return targets_; }

  // The address of a listing row, false for a row without one.
  bool RowAddress(int row, std::uint64_t& address) const;
  // The rows whose target lies in row's word, in address order.
  std::vector<int> RowsReferring(int row) const;

  // Navigation. JumpTo makes row the current row as a jump that can be gone
  // back from; RecordJump records one made elsewhere (a search hit).
  void JumpTo(int row);
  void RecordJump(int from, int to);
  // The current row, moved without a jump.
  void MoveTo(int row);
  TFollowResult Follow();
  // False when there is no place that way.
  bool Back();
  bool Forward();
  const TNavHistory& History() const { return history_; }

  // Patching: assembles line into row's word; writes back the undo record;
  // reverts a journal entry.
  // refusal: the assembler's reason for InvalidInstruction.
  TPatchOutcome Assemble(int row, const std::string& line, std::string& refusal);
  TPatchOutcome Undo();
  TPatchOutcome RevertPatch(int index);
  // True when the file's bytes at the entry's address are still its "after" bytes.
  bool PatchRevertable(int index) const;
  const TUndoRecord& UndoRecord() const { return undo_; }
  const TUndoRecord& RedoRecord() const { return redo_; }
  // Writes again what the last Undo undid.
  TPatchOutcome Redo();
  // Overwrites bytes at a file offset (the hex view, quenfit-cli patch
  // --bytes) with the safety net of Assemble: the file-changed check, the
  // ".bak", the journal (one entry a word touched) and the listing's rows.
  // expected: the bytes shown there, when known.
  TPatchOutcome PatchFileBytes(std::uint64_t offset, const std::vector<std::uint8_t>& bytes,
                               const std::vector<std::uint8_t>& expected = {}, const char* kind = "bytes");
  // The ".ori" copy of a file opened for writing, beside its real path: the
  // file before any patch, or none at all.
  void MakeOriginalCopy();
  // From this size on the ".ori" copy runs off the window's thread, with the gauge.
  void SetOriginalThreadBytes(std::uint64_t bytes) { originalThreadBytes_ = bytes; }
  // The open file's path after its links: its backups and notes lie beside it.
  const std::string& RealPath() const { return realPath_; }
  // A patch or revert of this Open went without its ".bak" backup.
  bool LastPatchUnsaved() const { return lastPatchUnsaved_; }
  // Whether a byte of the file was written since the Open (the views colour it).
  bool BytePatched(std::uint64_t offset) const;
  // Whether a listing row's word holds a byte written since the Open.
  bool RowPatchedSinceOpen(int row) const;
  // The hex view's cursor: a file offset.
  std::uint64_t HexOffset() const { return hexOffset_; }
  void SetHexOffset(std::uint64_t offset);

  // Comments: sets (an empty text removes) the comment of a listing row and
  // saves the notes. False when the notes could not be saved (reported).
  bool SetComment(int row, const std::string& text);
  // Names address (an empty name removes it) in the notes and in the full
  // listing's texts; false when the notes could not be saved (reported).
  bool SetLabel(std::uint64_t address, const std::string& name);
  // The names the full decoder shows (the notes' after they are read).
  void SetLabels(std::map<std::uint64_t, std::string> labels);
  // The text of the row of address, decoded again (a name it shows changed).
  void RedecodeRow(std::uint64_t address);
  // The notes' comment that the fill's Open shows on the row at rowAddress.
  std::string_view CommentAt(std::uint64_t rowAddress) const;
  // Reads the open file's notes, as the fill's Open does after the fill.
  void LoadNotes();
  // After a refill that laid the rows out anew (Thumb code): each comment on
  // its row again; the notes read first if they were not.
  void RelistComments();
  // Shows what other programs changed in the notes since they were read;
  // each command starts with it, and the window calls it when it gets the focus.
  void RefreshNotes();
  const TNotesStore& Notes() const { return notes_; }
  // How long a save waits for another writer's lock on the notes.
  void SetNotesLockTimeout(std::chrono::milliseconds timeout) { notes_.LockTimeout = timeout; }
  // False before an Open and after a notes file could not be read: it is left alone.
  bool NotesWritable() const { return notes_.Writable(); }
  TNotesState NotesState() const { return notesState_; }

 private:
  // The bytes of the row at address as the file holds them (a word where no
  // row begins there).
  bool FileCode(std::uint64_t address, TRowCode& code, std::uint32_t size = 0) const;
  // The bytes a journal entry wrote: a word, or a Thumb row's halfword.
  static std::uint32_t EntryBytes(const TPatchEntry& e);
  // The rows that hold count bytes from address, read again from the file;
  // firstText gets the first one's text.
  void RedecodeRows(std::uint64_t address, std::uint32_t count, std::string* firstText);
  disasm::TDecoded DecodeRow(const TRowCode& code, std::uint64_t address, std::string* text) const;
  // The size of the row at address, a word where none begins there.
  std::uint32_t RowSizeAt(std::uint64_t address) const;
  void RowPatched(int row, const std::string& byteCode, const std::string& text);
  void ResetFileState();
  // The listing of no file: one empty row.
  void EmptyListing();
  // Puts each comment of the notes on its row; counts those inside a row and
  // those a row does not show.
  void PlaceComments(std::size_t& inside, std::size_t& hidden);
  // Shows a failed save's message, once for the file; false after one.
  bool NotesSaved(bool saved, const std::string& message);
  // Puts on the grid's rows the comments other writers changed.
  void ShowNotesChanges();
  void Journal(const char* kind, std::uint64_t address, const std::string& before, const std::string& after,
               const std::string& line);
  std::string FileHash();
  void SetNotesState(TNotesState state);
  bool Unchanged(std::string_view offset, std::string_view shownCode);
  bool MakeBackup();
  TPatchOutcome Written(TPatchResult result);
  // After a write: says in the memo when it went without its backup.
  void PatchSaved(bool backedUp);
  void MarkPatched(std::uint64_t offset, std::uint64_t count);
  bool CopyOriginal(const std::string& ori);
  // Whether the notes may be written: after File > Open Read-Only only once the user agreed.
  bool NotesWriteAllowed();
  // Undo (redo false) or Redo of the last byte patch; nullopt when there is none.
  std::optional<TPatchOutcome> UndoBytes(bool redo);

  IDocumentListener& out_;
  std::unique_ptr<TBinFile> image_;
  std::uint64_t imageSerial_ = 0;  // counts the images image_ has held
  std::uint64_t openSerial_ = 0;
  std::string path_;
  bool fullDecoding_ = false;
  bool listingWanted_ = true;
  bool readOnly_ = false;
  bool indexTargets_ = true;
  std::chrono::milliseconds fillEventSlice_{15};
  TDasmGrid grid_;
  TNameValueRows headers_;
  TNameValueRows sections_;
  TUndoRecord undo_;
  // What the last Undo undid: the bytes and text it replaced.
  TUndoRecord redo_;
  // The last byte patch, for Undo and Redo (exclusive with undo_ and redo_:
  // the latest write of either kind is the one undone).
  struct TByteUndo {
    std::uint64_t Offset = 0;
    std::vector<std::uint8_t> Before, After;
    bool Active() const { return !Before.empty(); }
  };
  TByteUndo byteUndo_, byteRedo_;
  std::string realPath_;
  bool userReadOnly_ = false;
  bool notesWriteAgreed_ = false;
  bool lastPatchUnsaved_ = false;
  std::uint64_t originalThreadBytes_ = 64ull << 20;
  std::uint64_t hexOffset_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> patchedBytes_;  // offset, count
  TNavHistory history_;
  // The rows with a target, built by the fill; kept up to date by patches.
  TTargetIndex targets_;
  // The decoder of the listing's rows; the fill, Follow and the patches all
  // read rows through it. The fill sets it from decoders_.
  const disasm::IWordDecoder* listingDecoder_ = &disasm::ClassicDecoder();
  TListingDecoder decoders_;
  // Not writable after a notes file could not be read: it is left alone.
  TNotesStore notes_;
  bool notesWriteFailedShown_ = false;
  TNotesState notesState_ = TNotesState::None;
  std::string fileHash_;  // of the open file as it is now; "" until asked
  // When the last Open began: its reading before the fill counts into the
  // fill's first slice.
  std::chrono::steady_clock::time_point openBegun_;
  // Counts the fills: a fill that finds it changed after an event pass knows
  // that a refill run from there has listed and indexed every row again.
  std::uint64_t fillSerial_ = 0;
  // The first row the running fill has yet to list, 0 while none runs: the
  // fill indexes a row patched beyond it when it gets there.
  int fillNextRow_ = 0;
};
