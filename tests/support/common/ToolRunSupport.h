// Runs a command line as a shell would and keeps what it printed (standard
// output and standard error together) with its exit code.
#pragma once

#include <filesystem>
#include <string>

namespace tavra::test {

struct ToolRun {
  int exitCode = -1;  // -1 when the command did not exit normally
  std::string out;
};

ToolRun RunToolCommand(const std::string& command);

// `path` as one word of a shell command line: in single quotes, with any
// single quote of the path itself kept.
std::string ShellQuoted(const std::filesystem::path& path);

// Runs a shell command line as it is (no redirection added) and keeps its
// standard output with its exit code.
ToolRun RunCommandOutput(const std::string& command);

}  // namespace tavra::test
