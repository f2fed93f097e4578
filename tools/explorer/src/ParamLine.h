#pragma once
// The line the explorer's parameter steps run their sequence on (the window's way to get it).
#include <memory>

#include "params/ParamSequences.h"

class CRadarConnection;

namespace zelk::explore {

std::unique_ptr<IParamDevice> BeginParamSequence(CRadarConnection& link);

} // namespace zelk::explore
