// TBinFile's assembler forwarder lives here rather than in image/, so the
// image knows nothing of the assembler and the arrow runs from here to it.
#include "assembler/Assembler.h"
#include "image/BinFile_U.h"

std::string TBinFile::AssembleLine(std::string_view line, std::string_view rowAddress) const {
  return armasm::AssembleLine(line, rowAddress);
}
