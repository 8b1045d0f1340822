// Preconditions of tests on real data (the shared OSM inputs, the osmium
// checker, programs of the build). Where one is missing, a developer's run
// skips the test with a message saying what is missing; a CI run (the
// environment variable CI set and not empty) fails it instead, so a missing
// input never passes as a green test.
#pragma once

#include <filesystem>
#include <string>

namespace tavra::test {

// True when the environment variable CI is set and not empty.
bool InContinuousIntegration();

// True when osmium, the independent reader, answers on PATH.
bool HaveOsmium();

// What a shell command writes on its standard output; empty when it cannot
// be started.
std::string CommandOutput(const std::string& command);

// When `present` is false records a skip naming `missing` (a failure under CI)
// and returns false: the caller returns at once. A fatal failure is recorded,
// so a SetUp that calls this keeps the test body from running.
[[nodiscard]] bool RequireOrSkip(bool present, const std::string& missing);
// RequireOrSkip for a file or folder that must exist.
[[nodiscard]] bool RequireInputOrSkip(const std::filesystem::path& path);
// RequireOrSkip for the osmium command.
[[nodiscard]] bool RequireOsmiumOrSkip();

}  // namespace tavra::test
