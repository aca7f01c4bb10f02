// Input that cannot be mapped (standard input, a pipe) for the commands that
// only read: copied into a temporary file of its own, so the Open maps and
// reads it as it would a file on disk.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

// Stream: a pipe or a socket, which ends when its writer closes it. Device:
// a terminal or any other device file, which may never end (/dev/zero) and
// holds no program file.
enum class TInputKind { Missing, Regular, Directory, Stream, Device };
// What a path names, links followed; "-" is standard input.
TInputKind InputKind(const std::string& path);

// The most a stream may hold: QUENFIT_PIPE_LIMIT bytes, 4 GiB when it is
// unset or no positive number.
inline constexpr std::uint64_t kDefaultPipeLimit = std::uint64_t{4} << 30;
std::uint64_t PipeLimit();
// Why a stream past the limit was not read.
std::string StreamTooLargeText(std::uint64_t limit);

// Reads the stream at path ("-": standard input) to its end into an unnamed
// temporary file (in TMPDIR, or in memory where that cannot be made) and
// gives a path that opens it, for the rest of the process. A stream longer
// than limit is read no further than that. "" on failure, with LastError()
// set (EFBIG: past the limit).
std::string ReadStreamIntoTemporaryFile(const std::string& path, std::uint64_t limit = PipeLimit());

}  // namespace plat
