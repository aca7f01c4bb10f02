// A save of a large notes file: one comment changed in notes of about 10 MB
// (the file as this store last wrote it, and the file changed by another
// writer, which the save reads again first). Best of several runs each.
//   quenfit_notes_save_bench FOLDER [MB] [RUNS]
// Prints key=value lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "document/Notes.h"

namespace {
double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: quenfit_notes_save_bench FOLDER [MB] [RUNS]\n", stderr);
    return 2;
  }
  const std::size_t mb = argc > 2 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))) : 10;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string path = std::string(argv[1]) + "/bench.exe.quenfit";
  std::filesystem::remove(path);

  // Comments of mixed length and text, as a user's would be, and a journal.
  TNotes notes;
  notes.FileSize = 1 << 20;
  notes.FileHash = std::string(64, 'a');
  const std::string words =
      "loop head, size in R2 \xE2\x80\x93 Gr\xC3\xB6\xC3\x9F"
      "e of the buffer; see ";
  std::uint64_t address = 0x11000;
  for (std::size_t bytes = 0; bytes < mb * 1000000 * 9 / 10; address += 4) {
    std::string text = words.substr(0, 10 + address % 40) + std::to_string(address);
    bytes += text.size() + 36;
    notes.Comments.emplace(address, std::move(text));
  }
  for (int i = 0; i < 5000; ++i)
    notes.Patches.push_back({"2026-12-22T05:40:12Z", 0x11000u + 4u * static_cast<unsigned>(i), "0EF0A0E1", "0000A0E1",
                             "assemble", "mov r0, r0"});
  std::string error, detail, message;
  if (!WriteNotesFile(path, notes, error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  TNotesStore store, other;
  if (store.Open(path, detail) != TNotesRead::Ok || other.Open(path, detail) != TNotesRead::Ok) return 1;
  store.SetFileFacts(notes.FileSize, notes.FileHash);
  other.SetFileFacts(notes.FileSize, notes.FileHash);

  double own = 1e9, merged = 1e9;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    if (!store.SetComment(0x11000, 4, "run " + std::to_string(r), message))
      return std::fputs(message.c_str(), stderr), 1;
    own = std::min(own, Seconds(std::chrono::steady_clock::now() - t0));
    // Another writer saves; this store's next save reads its notes first.
    if (!other.SetComment(0x11004, 4, "other " + std::to_string(r), message)) return 1;
    t0 = std::chrono::steady_clock::now();
    if (!store.SetComment(0x11008, 4, "merged " + std::to_string(r), message)) return 1;
    merged = std::min(merged, Seconds(std::chrono::steady_clock::now() - t0));
    if (!other.Refresh()) return 1;
  }
  double read = 1e9, write = 1e9;
  for (int r = 0; r < runs; ++r) {
    TNotes back;
    auto t0 = std::chrono::steady_clock::now();
    if (ReadNotesFile(path, back, detail) != TNotesRead::Ok) return 1;
    read = std::min(read, Seconds(std::chrono::steady_clock::now() - t0));
    t0 = std::chrono::steady_clock::now();
    const std::string json = NotesToJson(back);
    write = std::min(write, Seconds(std::chrono::steady_clock::now() - t0));
  }
  std::printf("read_s=%.4f\nto_json_s=%.4f\n", read, write);
  std::printf("notes_bytes=%llu\ncomments=%zu\nsave_s=%.4f\nsave_after_other_writer_s=%.4f\n",
              static_cast<unsigned long long>(std::filesystem::file_size(path)), store.Comments().size(), own, merged);
  std::filesystem::remove(path);
  return 0;
}
