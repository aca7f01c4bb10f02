// The "Options" menu's Full ARM Decoding: which decoder the listing reads
// through, remembered in the user's settings beside the last upload path.
#include "base/Branding.h"
#include "platform/Settings.h"
#include "workspace/MainForm.h"

namespace {
const char* const kFullDecodingValue = "FullDecoding";
}  // namespace

void TfrmMain::SetFullDecoding(bool on) {
  actions_[actFullDecoding].Checked = on;
  doc_.SetFullDecoding(on);
  win_.ActionChanged(actFullDecoding);
}

void TfrmMain::LoadOptions() {
  std::string value;
  plat::ReadUserString(brand::kSettingsKey, kFullDecodingValue, value);  // missing: the classic listing
  SetFullDecoding(value == "1");
  recent_.Load();
  keepRecentFiles_ = true;
  win_.RecentFilesChanged();
}

void TfrmMain::actFullDecodingExecute() {
  SetFullDecoding(!FullDecoding());
  // A failure to store is not reported: the option holds for this session.
  plat::WriteUserString(brand::kSettingsKey, kFullDecodingValue, FullDecoding() ? "1" : "0");

  const TBinFile& image = Image();
  if (!image.IsListable(/*full=*/true)) return;
  // The same rows again, each with its comment; only the texts change.
  const int row = doc_.Grid().Row();
  const std::uint64_t serial = doc_.OpenSerial();
  doc_.FillListing(/*silent=*/true);
  // An Open run from the refill's event pass has its own listing and row.
  if (doc_.OpenSerial() != serial) return;
  // Thumb code: the rows came and went with the decoder, and the comments with them.
  if (!image.IsArm() && doc_.ListingWanted() && image.IsListable(FullDecoding())) doc_.RelistComments();
  if (FullDecoding()) {
    AnalyseInSlices();  // the functions' first rows get their mark
    if (doc_.OpenSerial() != serial) return;
  }
  doc_.MoveTo(row);
}
