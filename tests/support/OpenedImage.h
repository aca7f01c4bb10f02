// A built PE file written to a temporary folder and opened read-only, its
// headers, sections (and imports, when it has some) read, for tests of what
// the layers below the document read of an image.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "pe/BinFile.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"

struct TOpenedImage {
  TempDir Dir;
  TBinFile File;
  explicit TOpenedImage(const pebuild::PeBuilder& b) {
    const std::string path = Dir.File("fixture.exe");
    EXPECT_TRUE(pebuild::WriteBytes(path, b.Build().Bytes));
    EXPECT_TRUE(File.OpenFileReadOnly(path) && File.ReadHeaders() && File.ReadSections());
    EXPECT_TRUE(b.Imports.empty() || File.ReadImports());
    File.FindCodeSection();
  }
};
