#include "support/common/ShpDumpSupport.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/common/ToolRunSupport.h"

namespace tavra::test {

bool HaveShpDump() {
  // Without arguments shpdump prints its usage and exits with 1; a missing program gives 127.
  const ToolRun run = RunToolCommand("shpdump");
  return run.out.find("shpdump") != std::string::npos && run.exitCode != 127;
}

std::optional<std::vector<ShpDumpShape>> ShpDumpShapes(const std::filesystem::path& shp) {
  const ToolRun run = RunToolCommand("shpdump -precision 17 '" + shp.string() + "' 2>&1");
  if (run.exitCode != 0 || run.out.find("Shapefile Type:") == std::string::npos) return std::nullopt;
  std::vector<ShpDumpShape> shapes;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Shape:", 0) == 0) {
      shapes.emplace_back();
      continue;
    }
    // Vertex lines: "     (x,y, z)" with "   + " in front of a part other than the first.
    const std::size_t open = line.find('(');
    if (shapes.empty() || open == std::string::npos || line.find("Bounds") != std::string::npos ||
        line.find("to (") != std::string::npos)
      continue;
    const bool newPart = line.find('+') < open;
    if (newPart || shapes.back().empty()) shapes.back().emplace_back();
    char* end = nullptr;
    const double x = std::strtod(line.c_str() + open + 1, &end);
    const double y = std::strtod(end + 1, nullptr);
    shapes.back().back().emplace_back(x, y);
  }
  return shapes;
}

}  // namespace tavra::test
