// comment FILE ADDR [TEXT], refs FILE ADDR, patches FILE: the notes kept
// beside a file and the references of a row, through the window's commands.
#include "base/TextConv.h"
#include "cli/CliSupport.h"
#include "cli/RowOutput.h"
#include "platform/TextCodec.h"

namespace {
// A FILE operand opened with its listing and notes, as the window opens it.
struct TOpened {
  // full: the rows read by the full decoder.
  explicit TOpened(const std::string& file, bool full = false) : Win(file), Frm(Win) {
    Frm.FormCreate();
    Frm.SetFullDecoding(full);
    Ok = CliOpen(Frm, file, TInputUse::ReadOnly, /*withListing=*/true) && Frm.Image().IsListable(full);
  }
  TCliWindow Win;
  TfrmMain Frm;
  bool Ok = false;
};
}  // namespace

int CmdComment(const TCommandLine& cl) {
  std::string format;
  if (!FormatOption(cl, {"text", "json"}, format)) return kExitUsage;
  const std::string& file = cl.Operands[0];
  // The notes live beside a file; standard input has no "beside".
  SetSubject(file);
  if (!NoStream(file)) return kExitFailed;
  // The window's rule, before the Open: the notes and the outputs could only
  // hold such a text changed. A text with control characters is not echoed.
  std::string text = cl.Operands.size() > 2 ? cl.Operands[2] : "";
  if (const char* refused = CommentRefusal(text)) {
    Report(std::string_view(refused) == plat::kMsgNotLocaleText ? text : OperandName(file), refused);
    return kExitFailed;
  }
  TOpened t(file, cl.Has("full"));
  TfrmMain& frm = t.Frm;
  if (!t.Ok) return kExitFailed;
  int row = 0;
  if (!AddressRow(frm, cl.Operands[1], row)) return kExitRejected;
  // A notes file that could not be read was reported by the Open, one that
  // could not be written by the save.
  if (!frm.Doc().Notes().Writable() || !frm.Doc().SetComment(row, text)) return kExitFailed;
  if (format == "json") {
    TJsonWriter w(stdout);
    FileDocument(w, file);
    w.Address("address", frm.Doc().Layout().Place(static_cast<std::uint32_t>(row)).Address).Text("comment", text);
    w.Finish();
    return kExitOk;
  }
  std::fprintf(stdout, "%s\t%s\n", frm.Doc().Grid().Cell(0, row).c_str(), text.c_str());
  return kExitOk;
}

int CmdRefs(const TCommandLine& cl) {
  std::string format;
  if (!FormatOption(cl, {"text", "json"}, format)) return kExitUsage;
  TOpened t(cl.Operands[0], cl.Has("full"));
  TfrmMain& frm = t.Frm;
  if (!t.Ok) return kExitFailed;
  int row = 0;
  if (!AddressRow(frm, cl.Operands[1], row)) return kExitRejected;
  const std::vector<int> rows = frm.Doc().RowsReferring(row);
  if (format == "json") {
    TJsonWriter w(stdout);
    FileDocument(w, cl.Operands[0]).Array("rows");
    for (int r : rows) {
      const TRowPlace place = frm.Doc().Layout().Place(static_cast<std::uint32_t>(r));
      PutListingJsonRow(w, place.Address, place.FilePos, frm.Doc().Grid().Cell(1, r), frm.Doc().Grid().Cell(2, r),
                        frm.Doc().Grid().Cell(3, r));
    }
    w.Finish();  // a failed write is the final flush's to report
    return kExitOk;
  }
  for (int r : rows)
    std::fprintf(stdout, "%s\t%s\n", frm.Doc().Grid().Cell(0, r).c_str(), frm.Doc().Grid().Cell(2, r).c_str());
  return kExitOk;
}

int CmdPatches(const TCommandLine& cl) {
  std::string format;
  if (!FormatOption(cl, {"text", "json"}, format)) return kExitUsage;
  TOpened t(cl.Operands[0], cl.Has("full"));
  TfrmMain& frm = t.Frm;
  if (!t.Ok) return kExitFailed;
  if (!frm.Doc().Notes().Writable()) return kExitFailed;  // notes that could not be read, reported
  const auto& patches = frm.Doc().Notes().Patches();
  if (format == "json") {
    TJsonWriter w(stdout);
    FileDocument(w, cl.Operands[0]).Array("patches");
    for (std::size_t i = 0; i < patches.size(); ++i) {
      const TPatchEntry& p = patches[i];
      w.Object().Text("time", p.Time).Address("address", p.Address).Text("before", p.Before).Text("after", p.After);
      w.Text("kind", p.Kind)
          .Text("line", p.Line)
          .Bool("revertable", frm.Doc().PatchRevertable(static_cast<int>(i)))
          .End();
    }
    w.Finish();
    return kExitOk;
  }
  for (const TPatchEntry& p : patches)
    std::fprintf(stdout, "%s\t%s\t%s\t%s\t%s\t%s\n", p.Time.c_str(), conv::IntToHex(p.Address, 8).c_str(),
                 p.Before.c_str(), p.After.c_str(), p.Kind.c_str(), p.Line.c_str());
  return kExitOk;
}

int CmdLabels(const TCommandLine& cl) {
  std::string format;
  if (!FormatOption(cl, {"text", "tsv", "json"}, format)) return kExitUsage;
  TOpened t(cl.Operands[0], cl.Has("full"));
  TfrmMain& frm = t.Frm;
  if (!t.Ok) return kExitFailed;
  if (!frm.Doc().NotesWritable()) return kExitFailed;  // notes that could not be read, reported
  if (format == "json") {
    TJsonWriter w(stdout);
    FileDocument(w, cl.Operands[0]).Array("labels");
    for (const auto& [address, name] : frm.Doc().Notes().Labels())
      w.Object().Address("address", address).Text("name", name).End();
    w.End().End();
    return w.Finish() ? kExitOk : kExitFailed;
  }
  if (format == "tsv" && !cl.Has("no-header")) std::fputs("Address\tName\n", stdout);
  for (const auto& [address, name] : frm.Doc().Notes().Labels())
    std::fprintf(stdout, "%s\t%s\n", conv::IntToHex(address, 8).c_str(), name.c_str());
  return kExitOk;
}

int CmdLabel(const TCommandLine& cl) {
  std::string format;
  if (!FormatOption(cl, {"text", "tsv", "json"}, format)) return kExitUsage;
  const std::string& file = cl.Operands[0];
  SetSubject(file);
  if (!NoStream(file)) return kExitFailed;
  const std::string name = cl.Operands.size() > 2 ? cl.Operands[2] : "";
  TOpened t(file, cl.Has("full"));
  TfrmMain& frm = t.Frm;
  if (!t.Ok) return kExitFailed;
  int row = 0;
  if (!AddressRow(frm, cl.Operands[1], row)) return kExitRejected;
  const std::uint64_t address = frm.Doc().Layout().Place(static_cast<std::uint32_t>(row)).Address;
  // The window's checks and messages: a refused name is reported by them.
  if (!frm.Doc().NotesWritable() || !frm.SetLabel(address, name)) return kExitFailed;
  if (format == "json") {
    TJsonWriter w(stdout);
    FileDocument(w, file);
    w.Address("address", address).Text("name", name);
    return w.Finish() ? kExitOk : kExitFailed;
  }
  std::fprintf(stdout, "%s\t%s\n", conv::IntToHex(address, 8).c_str(), name.c_str());
  return kExitOk;
}
