// A main window logic over the scripted fake window, and files to open in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/FakeWindow.h"
#include "tests/support/PeBuilder.h"
#include "tests/support/TempDir.h"
#include "workspace/MainForm.h"

struct MainFixture {
  TempDir Dir;
  FakeWindow Win;
  TfrmMain Frm{Win};

  MainFixture() {
    Frm.FormCreate();
    Frm.FormShow("");
  }
  // Writes bytes to a file of the temp folder and returns its path.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = Dir.File(name);
    pebuild::WriteBytes(path, bytes);
    return path;
  }
  // Opens path from the menu, answering the file dialog with it.
  void Open(const std::string& path) {
    Win.OpenDialogAnswers.push_back(path);
    Frm.Execute(actOpen);
  }
  bool FileActionsEnabled(bool enabled) const {
    for (int i :
         {actGoToAddress, actUpload, actAssembleCMD, actAddComment, actRevert, actExport, actSearchNext, actSearch})
      if (Frm.Action(i).Enabled != enabled) return false;
    return true;
  }
};

// A small ARM executable with code, data and imports.
inline std::vector<std::uint8_t> ArmWithImports(const std::vector<std::uint32_t>& code) {
  pebuild::PeBuilder b;
  b.AddCode(code);
  b.AddData({1, 2, 3, 4});
  b.Imports.push_back({"COREDLL.dll", {"MessageBoxW", "#23"}, true});
  return b.Build().Bytes;
}

// The branch word at row address `from` to `to` (cond E: always; link: BL).
inline std::uint32_t ArmBranch(std::uint32_t from, std::uint32_t to, bool link = false, std::uint32_t cond = 0xE) {
  const std::uint32_t offset = ((to - (from + 8)) >> 2) & 0xFFFFFF;
  return cond << 28 | (link ? 0x0B000000u : 0x0A000000u) | offset;
}
