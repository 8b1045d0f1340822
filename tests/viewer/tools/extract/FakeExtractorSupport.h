// A fake extractor in the program root's PRG folder: it records its
// arguments ("args"), its working folder ("cwd") and whether the output
// existed when it started ("existed"), then writes "new" into the output or
// not and ends with the exit code it was given. The output base is its last
// argument.
#pragma once

#include <filesystem>
#include <string>

namespace tavra::test {

// Makes PRG, TileData and FilePbf below `root` and the fake PRG/Tavjoin (or
// PRG/<program>), set to write its output and end with 0.
void InstallFakeExtractor(const std::filesystem::path& root, const std::string& program = "Tavjoin");
void SetFakeExtractor(const std::filesystem::path& root, bool writeOutput, int exitCode);
// What the fake recorded last ("" when it did not run).
std::string FakeExtractorRecord(const std::filesystem::path& root, const std::string& name);
std::string ReadWholeFile(const std::filesystem::path& file);
void WriteWholeFile(const std::filesystem::path& file, const std::string& text);

}  // namespace tavra::test
