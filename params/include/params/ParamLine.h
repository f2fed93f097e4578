#pragma once
// Where the parameter sequences get the module's line from when a link owns it.
#include <memory>

#include "params/ParamSequences.h"

class IParamLine {
public:
    virtual ~IParamLine() = default;
    // The line for one sequence (read, write or restore), never null: while the module's line is
    // not available every call of the device fails as on a closed port, and nothing is sent.
    virtual std::unique_ptr<IParamDevice> BeginParamExchange() = 0;
};
