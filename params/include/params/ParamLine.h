#pragma once
// Where the parameter sequences get the module's line from when a link owns it.
#include <functional>
#include <memory>

#include "params/ParamSequences.h"

class IParamLine {
public:
    virtual ~IParamLine() = default;
    // The line for one sequence (read, write or restore), never null: while the module's line is
    // not available every call of the device fails as on a closed port, and nothing is sent.
    virtual std::unique_ptr<IParamDevice> BeginParamExchange() = 0;
    // Where a sequence on this line runs (the thread that owns the line, which runs it as one
    // job); empty: on a thread of the sequence runner's own.
    virtual std::function<void(std::function<void()>)> SequenceHost() { return {}; }
};
