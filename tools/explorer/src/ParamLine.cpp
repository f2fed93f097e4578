// The parameter window's line for one sequence, as the window gets it: an exchange of the link.
#include "ParamLine.h"

#include "params/ParamLinkLine.h"

namespace zelk::explore {

std::unique_ptr<IParamDevice> BeginParamSequence(CRadarConnection& link) {
    return CLinkParamLine(link).BeginParamExchange();
}

} // namespace zelk::explore
