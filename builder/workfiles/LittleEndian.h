// The builder's records use the shared little-endian helpers.
#pragma once

#include "platform/LittleEndian.h"

namespace tavra::builder {

using platform::GetBool;
using platform::GetLE;
using platform::PutBool;
using platform::PutLE;

}  // namespace tavra::builder
