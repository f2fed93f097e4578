#pragma once
// The parameter sequences on a link's line: each sequence is one exchange of the link, run as one
// job on the link's owner thread, so it never interleaves with the link's own commands (a
// reconnection, a run's start) or another sequence. The exchange begins at the sequence's first
// call, on the thread that makes it.
#include "params/ParamLine.h"

class CRadarConnection;

class CLinkParamLine final : public IParamLine {
public:
    // link is not owned and must outlive every device handed out.
    explicit CLinkParamLine(CRadarConnection& link) : m_link(link) {}

    std::unique_ptr<IParamDevice> BeginParamExchange() override;
    std::function<void(std::function<void()>)> SequenceHost() override;

private:
    CRadarConnection& m_link;
};
