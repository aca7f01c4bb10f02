/*
 * Turns the parsed headers of an image into rows of name and value. The field functions list
 * header members as plain numbers with a key, a digit count and a kind; the Append functions
 * format those lists, and the directories, sections and imports, as text. Each Append function
 * adds to the end of the caller's vector and clears nothing, so the order of calls is the order of
 * the view. An empty row closes each block.
 */
#include "listing/HeaderRows.h"

#include "base/TextConv.h"
#include "pe/BinFile.h"

namespace {
// The rows made here are the ones with IsNumber set; headings, empty rows and import rows leave it
// false, so hexadecimal values can be told from other text.
void Row(TNameValueRows& rows, std::string name, std::uint64_t value, int digits) {
  rows.push_back({std::move(name), conv::IntToHex(value, digits), true});
}
void Heading(TNameValueRows& rows, std::string name) { rows.push_back({std::move(name), kHeadingMarker}); }
void Empty(TNameValueRows& rows) { rows.push_back({}); }
}  // namespace

// The length 8 is given explicitly because a name that fills all eight bytes has no terminating
// zero. ".text" followed by three zero bytes gives the five characters ".text".
std::string SectionNameText(const unsigned char name[8]) {
  return std::string(conv::Trim(std::string_view(reinterpret_cast<const char*>(name), 8)));
}

namespace {
constexpr TFieldKind kAddr = TFieldKind::Address;
// Key and Kind are not carried into the rows; they serve callers that take the field lists
// themselves.
void Rows(TNameValueRows& rows, const THeaderFields& fields) {
  for (const auto& f : fields) Row(rows, f.Row, f.Value, f.Digits);
}
}  // namespace

// The fields hold copies of the numbers and pointers to string literals, so the list stays valid
// without the image. The cast of e_lfanew comes before the widening to 64 bits: -1 becomes
// FFFFFFFF, where a direct conversion would extend the sign to sixteen digits.
THeaderFields MZFields(const TBinFile& image) {
  const auto& h = image.MZHeader;
  return {
      {"DOS_PartPag", "bytes_on_last_page", h.e_cblp, 4},
      {"DOS_PageCnt", "pages", h.e_cp, 4},
      {"DOS_ReloCnt", "relocations", h.e_crlc, 4},
      {"DOS_HdrSize", "header_paragraphs", h.e_cparhdr, 4},
      {"DOS_MinMem", "min_alloc", h.e_minalloc, 4},
      {"DOS_MaxMem", "max_alloc", h.e_maxalloc, 4},
      {"DOS_ReloSS", "initial_ss", h.e_ss, 4},
      {"DOS_ExeSP", "initial_sp", h.e_sp, 4},
      {"DOS_ChkSum", "checksum", h.e_csum, 4},
      {"DOS_ExeIP", "initial_ip", h.e_ip, 4},
      {"DOS_ReloCS", "initial_cs", h.e_cs, 4},
      {"DOS_TablOff", "relocation_table_offset", h.e_lfarlc, 4, kAddr},
      {"DOS_Overlay", "overlay", h.e_ovno, 4},
      {"DOS_OEMID", "oem_id", h.e_oemid, 4},
      {"DOS_OEMInfo", "oem_info", h.e_oeminfo, 4},
      // A signed field, shown as its 32-bit pattern.
      {"Offset of PE Header", "pe_header_offset", static_cast<std::uint32_t>(h.e_lfanew), 4, kAddr},
  };
}

// The digit counts here and in the optional header follow the field's width: 2 for a byte, 4 for a
// 16-bit field, 8 for a 32-bit one.
THeaderFields FileHeaderFields(const TBinFile& image) {
  const auto& f = image.PEHeader.FileHeader;
  return {
      {"Machine", "machine", f.Machine, 4},
      {"NumberOfSections", "number_of_sections", f.NumberOfSections, 4},
      {"TimeDateStamp", "time_date_stamp", f.TimeDateStamp, 8},
      {"PointerToSymbolTable", "symbol_table_offset", f.PointerToSymbolTable, 8, kAddr},
      {"NumberOfSymbols", "number_of_symbols", f.NumberOfSymbols, 8},
      {"SizeOfOptionalHeader", "size_of_optional_header", f.SizeOfOptionalHeader, 4},
      {"Characteristics", "characteristics", f.Characteristics, 4},
  };
}

// This is the PE32 layout: BaseOfData exists only there, and ImageBase is 32 bits wide, hence its
// 8 digits.
THeaderFields OptionalHeaderFields(const TBinFile& image) {
  const auto& o = image.PEHeader.OptionalHeader;
  return {
      {"MagicNumber", "magic", o.Magic, 4},
      {"MajorLinkerVersion", "major_linker_version", o.MajorLinkerVersion, 2},
      {"MinorLinkerVersion", "minor_linker_version", o.MinorLinkerVersion, 2},
      {"SizeOfCode", "size_of_code", o.SizeOfCode, 8},
      {"SizeOfInitializedData", "size_of_initialized_data", o.SizeOfInitializedData, 8},
      {"SizeOfUninitializedData", "size_of_uninitialized_data", o.SizeOfUninitializedData, 8},
      {"AddressOfEntryPoint", "entry_point", o.AddressOfEntryPoint, 8, kAddr},
      {"BaseOfCode", "base_of_code", o.BaseOfCode, 8, kAddr},
      {"BaseOfData", "base_of_data", o.BaseOfData, 8, kAddr},
      {"ImageBase", "image_base", o.ImageBase, 8, kAddr},
      {"SectionAlignment", "section_alignment", o.SectionAlignment, 8},
      {"FileAlignment", "file_alignment", o.FileAlignment, 8},
      {"MajorOSVersion", "major_os_version", o.MajorOperatingSystemVersion, 4},
      {"MinorOSVersion", "minor_os_version", o.MinorOperatingSystemVersion, 4},
      {"MajorImageVersion", "major_image_version", o.MajorImageVersion, 4},
      {"MinorImageVersion", "minor_image_version", o.MinorImageVersion, 4},
      {"MajorSubSystemVersion", "major_subsystem_version", o.MajorSubsystemVersion, 4},
      {"MinorSubSystemVersion", "minor_subsystem_version", o.MinorSubsystemVersion, 4},
      {"SizeOfImage", "size_of_image", o.SizeOfImage, 8},
      {"SizeOfHeaders", "size_of_headers", o.SizeOfHeaders, 8},
      {"Checksum", "checksum", o.CheckSum, 8},
      {"SubSystem", "subsystem", o.Subsystem, 4},
      {"DLLCharacteristics", "dll_characteristics", o.DllCharacteristics, 4},
      {"SizeOfStackReserve", "size_of_stack_reserve", o.SizeOfStackReserve, 8},
      {"SizeOfStackCommit", "size_of_stack_commit", o.SizeOfStackCommit, 8},
      {"SizeOfHeapReserve", "size_of_heap_reserve", o.SizeOfHeapReserve, 8},
      {"SizeOfHeapCommit", "size_of_heap_commit", o.SizeOfHeapCommit, 8},
      {"LoaderFlags", "loader_flags", o.LoaderFlags, 8},
      {"NumberOfRvaAndSizes", "number_of_rva_and_sizes", o.NumberOfRvaAndSizes, 8},
  };
}

void AppendMZRows(const TBinFile& image, TNameValueRows& rows) {
  Heading(rows, "(MZ Header)");
  Rows(rows, MZFields(image));
  Empty(rows);
}

void AppendPERows(const TBinFile& image, TNameValueRows& rows) {
  const auto& o = image.PEHeader.OptionalHeader;
  Heading(rows, "(PE Header)");
  Rows(rows, FileHeaderFields(image));
  Rows(rows, OptionalHeaderFields(image));
  Empty(rows);

  Heading(rows, "(DataDirectories)");
  // All sixteen slots of the PE directory array are listed, whatever NumberOfRvaAndSizes says.
  // DataDirectoryNames is indexed in step with the array, so its order must match. By the PE
  // format the certificate entry (index 4) holds a file offset, not an RVA; it is printed like the
  // others.
  for (int i = 0; i < 16; ++i) {
    Row(rows, std::string(DataDirectoryNames[i]) + "_Address", o.DataDirectory[i].VirtualAddress, 8);
    Row(rows, std::string(DataDirectoryNames[i]) + "_Size", o.DataDirectory[i].Size, 8);
  }
  Empty(rows);
}

void AppendSectionRows(const TBinFile& image, TNameValueRows& rows) {
  // Each section adds 11 rows: heading, nine fields, empty row. The field names repeat from
  // section to section, so only the heading above tells whose value a row holds.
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
  // Without imports not even the title row is added. Otherwise there is one row per imported name
  // with the DLL repeated: a DLL with three names gives three rows, one with none gives no row.
  if (image.Imports.empty()) return;
  rows.push_back({"DLL Imports, DLL NAME", "Import Name"});
  for (const auto& entry : image.Imports)
    for (const auto& name : entry.ImportNames) rows.push_back({entry.DllName, name});
  Empty(rows);
}
