// The full decoder's view of an open image: its code bytes and its import slots.
#pragma once

#include "arm/DecodeContext.h"

class TBinFile;

class TCodeScan;

// Fills context from the image's mapped code section, the import walk's
// names and the image's strings; the context reads the image's view, so it
// must not outlive the mapping.
void FillDecodeContext(const TBinFile& image, disasm::TDecodeContext& context);
// Adds what a finished scan of the code found: the functions' names and starts, the literals.
void AddAnalysis(TCodeScan& scan, disasm::TDecodeContext& context);
// Both, the scan in one go.
void FillAnalysedContext(const TBinFile& image, disasm::TDecodeContext& context);
