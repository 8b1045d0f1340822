/*
 * Defines the viewer's shared tile and version lists, and makes the model root's Assign raise an
 * error naming both classes, so a class that does not override it refuses every source.
 */
#include "viewer/foundation/base/TavraGlobalCTV.h"

#include <typeinfo>
#include <utility>

namespace tavra::viewer {

void TTavraRoot::Assign(const TTavraRoot& source) {
  throw ETavraException(std::string("cannot assign an object of class ") + typeid(source).name() +
                        " to an object of class " + typeid(*this).name());
}

ETavraException::ETavraException(std::string detail) : TavraError("Error"), detail_(std::move(detail)) {}

std::vector<std::string> LastExtractTileNames;
std::array<std::string, 5> LocalVersionLines;
std::array<std::string, 5> ServerVersionLines;

}  // namespace tavra::viewer
