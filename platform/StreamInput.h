// Input that cannot be mapped (standard input, a pipe) for the commands that
// only read: held in memory as a file of its own, so the Open maps and reads
// it as it would a file on disk.
#pragma once

#include <string>

namespace plat {

// Stream: a pipe or a socket, which ends when its writer closes it. Device:
// a terminal or any other device file, which may never end (/dev/zero) and
// holds no program file.
enum class TInputKind { Missing, Regular, Directory, Stream, Device };
// What a path names, links followed; "-" is standard input.
TInputKind InputKind(const std::string& path);

// Reads the stream at path ("-": standard input) to its end into an anonymous
// file in memory and gives a path that opens it, for the rest of the process.
// "" on failure, with LastError() set.
std::string ReadStreamIntoMemory(const std::string& path);

}  // namespace plat
