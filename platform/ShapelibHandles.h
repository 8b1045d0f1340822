// Owning handles of shapelib's open files and shapes: each is closed or freed
// on every way out of the code that opened it.
#pragma once

#include <shapefil.h>

#include <memory>

namespace tavra::platform {

struct ShpCloser {
  void operator()(SHPInfo* h) const noexcept { SHPClose(h); }
};
struct DbfCloser {
  void operator()(DBFInfo* h) const noexcept { DBFClose(h); }
};
struct ShapeDestroyer {
  void operator()(SHPObject* o) const noexcept { SHPDestroyObject(o); }
};

using ShpHandle = std::unique_ptr<SHPInfo, ShpCloser>;
using DbfHandle = std::unique_ptr<DBFInfo, DbfCloser>;
using ShapeHandle = std::unique_ptr<SHPObject, ShapeDestroyer>;

}  // namespace tavra::platform
