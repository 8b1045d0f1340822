// What tavra-render and tile-export both do with a headless render request:
// the options of the request they share (--fonts, --no-labels, --timeout,
// --graticule, --style) as rows of their option tables, and the ending of a
// run by an error. `Request` names the request in a program's options.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/OptionTable.h"
#include "viewer/foundation/style/StyleFolders.h"
#include "viewer/mapview/HeadlessRender.h"

namespace tavra::tools {

template <typename Options, viewer::TRenderRequest Options::*Request>
struct TRenderRequestOptions {
  using TOption = platform::TOption<Options>;
  using TWords = std::span<const std::string>;

  static constexpr TOption Fonts(platform::TUsagePlace place) {
    return {"--fonts",
            1,
            "DIR",
            place,
            "--fonts needs the folder of the glyph files",
            [](Options& o, TWords words, std::string&) {
              (o.*Request).Fonts = words[0];
              return true;
            }};
  }
  static constexpr TOption NoLabels(platform::TUsagePlace place) {
    return {"--no-labels", 0, "", place, "", [](Options& o, TWords, std::string&) {
              (o.*Request).Labels = false;
              return true;
            }};
  }
  static constexpr TOption Timeout(platform::TUsagePlace place) {
    return {"--timeout",
            1,
            "SECONDS",
            place,
            "--timeout needs a whole number of seconds, 1 or more",
            [](Options& o, TWords words, std::string&) {
              int seconds = 0;
              if (!viewer::ParseNumberArgument(words[0], seconds) || seconds < 1) return false;
              (o.*Request).Timeout = std::chrono::seconds(seconds);
              return true;
            }};
  }
  static constexpr TOption Graticule(platform::TUsagePlace place) {
    return {"--graticule",
            1,
            "STEPS",
            place,
            "--graticule needs whole degrees from 1 to 90",
            [](Options& o, TWords words, std::string&) {
              int steps = 0;
              if (!viewer::ParseNumberArgument(words[0], steps) || steps < 1 || steps > 90) return false;
              (o.*Request).GraticuleSteps = steps;
              return true;
            }};
  }
};

// The rules and symbols of the style folder `style` put in the request;
// false when there is no such folder.
inline bool LoadStyleFolder(const std::string& style, viewer::TRenderRequest& request) {
  const std::filesystem::path folder = style;
  if (!std::filesystem::is_directory(folder)) return false;
  request.Style = std::make_shared<viewer::TMapStyle>();
  viewer::InstallStyle(viewer::StyleFolders(folder.parent_path()).Read(folder, viewer::DefaultStyleParams(), false),
                       *request.Style);
  return true;
}

// The exit code of `run`; an error that ends it is written after the
// program's name, and the exit code is 1.
template <typename Run>
int ExitCodeOf(std::string_view program, Run&& run) {
  try {
    return run();
  } catch (const viewer::ETavraException& e) {
    std::cerr << program << ": " << e.Detail() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace tavra::tools
