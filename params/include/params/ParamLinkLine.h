#pragma once
// The parameter sequences on a link's line: each sequence is one exchange of the link, so it never
// interleaves with the link's own commands (a reconnection, a run's start) or another sequence.
#include "params/ParamLine.h"

class CRadarConnection;

class CLinkParamLine final : public IParamLine {
public:
    // link is not owned and must outlive every device handed out.
    explicit CLinkParamLine(CRadarConnection& link) : m_link(link) {}

    std::unique_ptr<IParamDevice> BeginParamExchange() override;

private:
    CRadarConnection& m_link;
};
