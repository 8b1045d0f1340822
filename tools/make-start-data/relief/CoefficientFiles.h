// The relief coefficient files of the start data: both projection families
// get the default coefficients, and the strong-sharpening switches their
// default bytes.
#pragma once

#include <filesystem>

namespace tavra::startdata {

void MakeCoefficientFiles(const std::filesystem::path& root);

}  // namespace tavra::startdata
