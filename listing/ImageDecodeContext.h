// The full decoder's view of an open image: its code bytes and its import slots.
#pragma once

#include "arm/DecodeContext.h"

class TBinFile;

// Fills context from the image's mapped code section and the import walk's
// names; the context reads the image's view, so it must not outlive the mapping.
void FillDecodeContext(const TBinFile& image, disasm::TDecodeContext& context);
