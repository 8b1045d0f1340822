/*
 * Names bucket files by plain decimal number without padding, so bucket 12 becomes "12.bin".
 */
#include "builder/workfiles/FirstStageFiles.h"

namespace tavra::builder {

std::string BucketFileName(std::int64_t bucket) {
  return std::to_string(bucket) + ".bin";
}

}  // namespace tavra::builder
