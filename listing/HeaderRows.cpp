#include "listing/HeaderRows.h"

#include "base/TextConv.h"
#include "pe/BinFile.h"

namespace {
void Row(TNameValueRows& rows, std::string name, std::uint64_t value, int digits) {
  rows.push_back({std::move(name), conv::IntToHex(value, digits), true});
}
void Heading(TNameValueRows& rows, std::string name) { rows.push_back({std::move(name), kHeadingMarker}); }
void Empty(TNameValueRows& rows) { rows.push_back({}); }
}  // namespace

std::string SectionNameText(const unsigned char name[8]) {
  return std::string(conv::Trim(std::string_view(reinterpret_cast<const char*>(name), 8)));
}

void AppendMZRows(const TBinFile& image, TNameValueRows& rows) {
  const auto& h = image.MZHeader;
  Heading(rows, "(MZ Header)");
  Row(rows, "DOS_PartPag", h.e_cblp, 4);
  Row(rows, "DOS_PageCnt", h.e_cp, 4);
  Row(rows, "DOS_ReloCnt", h.e_crlc, 4);
  Row(rows, "DOS_HdrSize", h.e_cparhdr, 4);
  Row(rows, "DOS_MinMem", h.e_minalloc, 4);
  Row(rows, "DOS_MaxMem", h.e_maxalloc, 4);
  Row(rows, "DOS_ReloSS", h.e_ss, 4);
  Row(rows, "DOS_ExeSP", h.e_sp, 4);
  Row(rows, "DOS_ChkSum", h.e_csum, 4);
  Row(rows, "DOS_ExeIP", h.e_ip, 4);
  Row(rows, "DOS_ReloCS", h.e_cs, 4);
  Row(rows, "DOS_TablOff", h.e_lfarlc, 4);
  Row(rows, "DOS_Overlay", h.e_ovno, 4);
  Row(rows, "DOS_OEMID", h.e_oemid, 4);
  Row(rows, "DOS_OEMInfo", h.e_oeminfo, 4);
  // A signed field, shown as its 32-bit pattern.
  Row(rows, "Offset of PE Header", static_cast<std::uint32_t>(h.e_lfanew), 4);
  Empty(rows);
}

void AppendPERows(const TBinFile& image, TNameValueRows& rows) {
  const auto& f = image.PEHeader.FileHeader;
  const auto& o = image.PEHeader.OptionalHeader;
  Heading(rows, "(PE Header)");
  Row(rows, "Machine", f.Machine, 4);
  Row(rows, "NumberOfSections", f.NumberOfSections, 4);
  Row(rows, "TimeDateStamp", f.TimeDateStamp, 8);
  Row(rows, "PointerToSymbolTable", f.PointerToSymbolTable, 8);
  Row(rows, "NumberOfSymbols", f.NumberOfSymbols, 8);
  Row(rows, "SizeOfOptionalHeader", f.SizeOfOptionalHeader, 4);
  Row(rows, "Characteristics", f.Characteristics, 4);
  Row(rows, "MagicNumber", o.Magic, 4);
  Row(rows, "MajorLinkerVersion", o.MajorLinkerVersion, 2);
  Row(rows, "MinorLinkerVersion", o.MinorLinkerVersion, 2);
  Row(rows, "SizeOfCode", o.SizeOfCode, 8);
  Row(rows, "SizeOfInitializedData", o.SizeOfInitializedData, 8);
  Row(rows, "SizeOfUninitializedData", o.SizeOfUninitializedData, 8);
  Row(rows, "AddressOfEntryPoint", o.AddressOfEntryPoint, 8);
  Row(rows, "BaseOfCode", o.BaseOfCode, 8);
  Row(rows, "BaseOfData", o.BaseOfData, 8);
  Row(rows, "ImageBase", o.ImageBase, 8);
  Row(rows, "SectionAlignment", o.SectionAlignment, 8);
  Row(rows, "FileAlignment", o.FileAlignment, 8);
  Row(rows, "MajorOSVersion", o.MajorOperatingSystemVersion, 4);
  Row(rows, "MinorOSVersion", o.MinorOperatingSystemVersion, 4);
  Row(rows, "MajorImageVersion", o.MajorImageVersion, 4);
  Row(rows, "MinorImageVersion", o.MinorImageVersion, 4);
  Row(rows, "MajorSubSystemVersion", o.MajorSubsystemVersion, 4);
  Row(rows, "MinorSubSystemVersion", o.MinorSubsystemVersion, 4);
  Row(rows, "SizeOfImage", o.SizeOfImage, 8);
  Row(rows, "SizeOfHeaders", o.SizeOfHeaders, 8);
  Row(rows, "Checksum", o.CheckSum, 8);
  Row(rows, "SubSystem", o.Subsystem, 4);
  Row(rows, "DLLCharacteristics", o.DllCharacteristics, 4);
  Row(rows, "SizeOfStackReserve", o.SizeOfStackReserve, 8);
  Row(rows, "SizeOfStackCommit", o.SizeOfStackCommit, 8);
  Row(rows, "SizeOfHeapReserve", o.SizeOfHeapReserve, 8);
  Row(rows, "SizeOfHeapCommit", o.SizeOfHeapCommit, 8);
  Row(rows, "LoaderFlags", o.LoaderFlags, 8);
  Row(rows, "NumberOfRvaAndSizes", o.NumberOfRvaAndSizes, 8);
  Empty(rows);

  Heading(rows, "(DataDirectories)");
  for (int i = 0; i < 16; ++i) {
    Row(rows, std::string(DataDirectoryNames[i]) + "_Address", o.DataDirectory[i].VirtualAddress, 8);
    Row(rows, std::string(DataDirectoryNames[i]) + "_Size", o.DataDirectory[i].Size, 8);
  }
  Empty(rows);
}

void AppendSectionRows(const TBinFile& image, TNameValueRows& rows) {
  for (const auto& s : image.Sections) {
    Heading(rows, "(" + SectionNameText(s.Name) + ")");
    Row(rows, "VirtualSize", s.VirtualSize, 8);
    Row(rows, "VirtualAddress", s.VirtualAddress, 8);
    Row(rows, "SizeOfRawData", s.SizeOfRawData, 8);
    Row(rows, "PointerToRawData", s.PointerToRawData, 8);
    Row(rows, "PointerToRelocations", s.PointerToRelocations, 8);
    Row(rows, "PointerToLineNumbers", s.PointerToLineNumbers, 8);
    Row(rows, "NumberOfRelocations", s.NumberOfRelocations, 4);
    Row(rows, "NumberOfLineNumbers", s.NumberOfLineNumbers, 4);
    Row(rows, "Characteristics", s.Characteristics, 8);
    Empty(rows);
  }
}

void AppendImportRows(const TBinFile& image, TNameValueRows& rows) {
  if (image.Imports.empty()) return;
  rows.push_back({"DLL Imports, DLL NAME", "Import Name"});
  for (const auto& entry : image.Imports)
    for (const auto& name : entry.ImportNames) rows.push_back({entry.DllName, name});
  Empty(rows);
}
