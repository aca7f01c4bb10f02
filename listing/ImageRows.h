// The rows of an image's code: where they lie in memory and in the file.
#pragma once

#include "listing/RowModel.h"
#include "pe/BinFile.h"

// The code section's rows that lie wholly inside the mapped file, one per
// code word.
inline TRowLayout ImageCodeLayout(const TBinFile& image) {
  return {image.CodeStart(), image.CodeOffset, image.MappedCodeWords(), kArmRowBytes};
}
