// vtsdump FILE: prints every node of a style-tree file in pre-order, one line
// each: depth, caption, image and feature index, then per kind (node, line,
// area) the rule number, drawing order and visibility ("-" for a kind without
// a rule). A file that cannot be read prints the error and exits with 1.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

#include "platform/CommandLine.h"
#include "viewer/foundation/style/VtsFile.h"

using namespace tavra::viewer;

namespace {

std::string KindColumn(const TStyleNodeData& d, std::size_t k) {
  const TJosm* e = d.KindRule[k];
  if (!e) return "-";
  return std::to_string(e->Idx) + "/" + std::to_string(e->Ordre) + "/" + (e->visible ? "visible" : "hidden");
}

}  // namespace

constexpr const char* kUsage = "usage: vtsdump FILE\n";

int main(int argc, char** argv) {
  if (tavra::platform::AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    VtsReadResult read = ReadVtsFile(argv[1]);
    BindStyleNodes(read.Tree, read.Style);
    for (const std::string& note : read.Notes) std::cerr << "note: " << note << '\n';
    std::cout << "depth\tcaption\timage\tfeature\tnode\tline\tarea\n";
    read.Tree.ForEach([](const StyleNode& node, std::size_t depth) {
      const TStyleNodeData& d = node.Data;
      std::cout << depth << '\t' << d.Caption << '\t' << d.ImageIndex << '\t' << d.FeatureIndex;
      for (std::size_t k = 0; k < kStyleKindCount; ++k) std::cout << '\t' << KindColumn(d, k);
      std::cout << '\n';
    });
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "vtsdump: " << argv[1] << ": " << e.what() << '\n';
    return 1;
  }
}
