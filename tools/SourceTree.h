// The checkout the developer tools were built from, where they find the
// committed files they fall back on (the feature rules, the default style
// description). The path lives in one source generated per build tree, so the
// tools' own sources name no folder and compile alike in every checkout (and
// a fresh clone takes them from the compiler cache).
#pragma once

namespace tavra::tools {

const char* SourceTree();

}  // namespace tavra::tools
