// The start's bench (bench/window/measure-start.sh): the viewer reports its
// first complete view and ends. A start that cannot show that view ends too,
// saying why, so that the bench never waits for a view that will not come.
#pragma once

#include <functional>
#include <string>

#include "viewer/mainwindow/qt/TForm1.h"

namespace tavra::viewer {

// Wires `setup` for the bench: `shown` after the first complete paint of the
// view the start opens; `failed` with what went wrong, once the error is
// known, when the command line's file is missing, when the window would show
// a message (no box is shown) or when an exception reaches the event loop.
void WireStartBench(TForm1Setup& setup, std::function<void()> shown,
                    std::function<void(const std::string& why)> failed);

}  // namespace tavra::viewer
