/*
 * Writes three files of default values into the start data's Utils folder, which is created first.
 * The values come from the viewer's own default functions, so a change there reaches these files
 * when the tool is next run.
 */
#include "tools/make-start-data/relief/CoefficientFiles.h"

#include "platform/PathNoCase.h"
#include "platform/PosixFile.h"
#include "viewer/layers/relief/CoeffReliefFiles.h"

namespace tavra::startdata {

void MakeCoefficientFiles(const std::filesystem::path& root) {
  const std::filesystem::path utils = platform::ResolveNoCase(root, "StartData/Utils");
  std::filesystem::create_directories(utils);
  const viewer::TCoeffReliefTable table = viewer::MakeDefaultCoeffRelief();
  viewer::WriteCoeffReliefFile(platform::ResolveNoCase(utils, viewer::kSphericCoeffReliefFile), table);
  viewer::WriteCoeffReliefFile(platform::ResolveNoCase(utils, viewer::kMercatorCoeffReliefFile), table);
  // The switches are written as raw bytes, with size() as the byte count.
  const viewer::TStrengthSharpen switches = viewer::DefaultStrengthSharpen();
  platform::WriteFileReplacing(platform::ResolveNoCase(utils, viewer::kStrengthSharpenFile), switches.data(),
                               switches.size(), "sharpening switch file");
}

}  // namespace tavra::startdata
