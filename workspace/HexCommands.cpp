// The hex view's commands: the cursor, Go To by file offset or address, and
// overwriting bytes at the cursor.
#include "base/TextConv.h"
#include "document/BytePatch.h"
#include "listing/Messages.h"
#include "workspace/MainForm.h"

namespace {
constexpr const char* kOffsetTitle = "Go To File Offset";
constexpr const char* kAddressTitle = "Go To Address";
constexpr const char* kOverwriteTitle = "Overwrite Bytes";
constexpr const char* kOverwritePrompt =
    "The bytes at the cursor, as hex digit pairs (\"90 90\") or a text in double quotes (\"Hello\"):";
constexpr const char* kMsgOffsetOutside = "The offset lies outside the file.";
constexpr const char* kMsgAddressNoByte = "The file holds no byte at this address.";

// Hex pairs, or the bytes of a text between double quotes.
bool BytesOfAnswer(const std::string& answer, std::vector<std::uint8_t>& bytes) {
  // The size test keeps a lone quote, which is both front and back, from passing as a text. The
  // bytes between the quotes are taken as they are, with no terminator added: "Hello" gives five
  // bytes, and an empty text is refused.
  if (answer.size() >= 2 && answer.front() == '"' && answer.back() == '"') {
    if (answer.size() == 2) return false;
    bytes.assign(answer.begin() + 1, answer.end() - 1);
    return true;
  }
  return ParseHexBytes(answer, bytes);
}
}  // namespace

void TfrmMain::actShowHexExecute() { win_.ShowPanel(TPanel::Hex); }

void TfrmMain::actHexGoToOffsetExecute() {
  std::string text = conv::IntToHex(HexOffset(), 8);
  if (!win_.AskText(kOffsetTitle, "File offset (hexadecimal):", text)) return;
  std::uint64_t offset = 0;
  if (!ParseHexNumber(text, offset)) {
    win_.ShowError(kMsgAddressInvalid);
    return;
  }
  // The size itself is already outside: in a file of 0x200 bytes the last valid offset is 0x1FF.
  if (offset >= Image().MappedSize()) {
    win_.ShowError(kMsgOffsetOutside);
    return;
  }
  doc_.SetHexOffset(offset);
  actShowHexExecute();
}

void TfrmMain::actHexGoToAddressExecute() {
  std::uint64_t address = 0;
  // The prompt starts empty when the byte at the cursor has no address.
  std::string text = FileOffsetToAddress(Image(), HexOffset(), address) ? conv::IntToHex(address, 8) : "";
  if (!win_.AskText(kAddressTitle, "Address (hexadecimal):", text)) return;
  std::uint64_t offset = 0;
  if (!ParseHexNumber(text, address)) {
    win_.ShowError(kMsgAddressInvalid);
    return;
  }
  if (!AddressToFileOffset(Image(), address, offset)) {
    win_.ShowError(kMsgAddressNoByte);
    return;
  }
  doc_.SetHexOffset(offset);
  actShowHexExecute();
}

void TfrmMain::actHexOverwriteExecute() {
  const TBinFile& image = Image();
  // Besides leaving early when nothing can be written, this puts the cursor below the file's size,
  // which the subtraction further down relies on.
  if (!image.MappedView || HexOffset() >= image.MappedSize() || !Writable()) return;
  std::string answer;
  if (!win_.AskText(kOverwriteTitle, kOverwritePrompt, answer)) return;
  std::vector<std::uint8_t> bytes;
  if (!BytesOfAnswer(answer, bytes)) {
    win_.ShowError(kMsgBytesInvalid);
    return;
  }
  const std::uint64_t size = image.MappedSize();
  // Compared with the room left, so that no sum can overflow: at offset 0x1FE of a 0x200 byte file
  // two bytes fit and three are refused. A patch never lengthens the file.
  if (bytes.size() > size - HexOffset()) {
    win_.ShowError(kMsgBytesOutside);
    return;
  }
  // What the view showed: a file changed under it since is not written.
  const std::vector<std::uint8_t> shown(image.MappedView + HexOffset(), image.MappedView + HexOffset() + bytes.size());
  PatchFileBytes(HexOffset(), bytes, shown);
}

// Builds the status from the cursor alone. The address part is left out for a byte that has none,
// and the patched mark appears only when BytePatched knows the offset.
std::string TfrmMain::HexStatus() const {
  const TBinFile& image = Image();
  if (!image.MappedView) return "";
  std::string status = "Offset " + conv::IntToHex(HexOffset(), 8);
  std::uint64_t address = 0;
  if (FileOffsetToAddress(image, HexOffset(), address)) status += "  Address " + conv::IntToHex(address, 8);
  const std::string section = SectionAtOffset(image, HexOffset());
  status += "  Section " + (section.empty() ? std::string("(none)") : section);
  if (BytePatched(HexOffset())) status += "  patched";
  return status;
}
