#include "params/ParamLinkLine.h"

#include <type_traits>

#include "session/RadarConnection.h"

static_assert(std::is_same_v<ParamReplyCallback, ZELK_ReplyCallback>,
              "the read answer callback is handed to the link unchanged");

namespace {

// The sequence's calls on one exchange, begun at the first call; without an exchange (the link was
// not connected) every call fails and nothing is sent.
class CExchangeParamDevice final : public IParamDevice {
public:
    // link null: not connected when the sequence was asked for; nothing is sent.
    explicit CExchangeParamDevice(CRadarConnection* link) : m_link(link) {}

    bool IsConnected() override {
        Begin();
        return m_exchange && m_exchange->IsConnected();
    }
    void StartCmdMode(int retries, int timeoutMs) override {
        Begin();
        if (m_exchange) {
            m_exchange->StartCmdMode(retries, timeoutMs);
        }
    }
    void CleanData(int ms) override {
        Begin();
        if (m_exchange) {
            m_exchange->CleanData(ms);
        }
    }
    std::uint16_t SendCommand(std::uint16_t command, ParamReplyCallback callback, void* context,
                              int timeoutMs) override {
        Begin();
        return m_exchange ? m_exchange->SendCommand(command, nullptr, 0, callback, context, timeoutMs)
                          : ZELK_SEND_NOT_CONNECTED;
    }
    int SetParameter(std::uint16_t group, int count, const std::uint16_t* ids, const std::uint32_t* values,
                     int timeoutMs) override {
        Begin();
        return m_exchange ? m_exchange->SetParameter(group, count, ids, values, timeoutMs) : 0;
    }
    void StopCmdMode() override {
        Begin();
        if (m_exchange) {
            m_exchange->StopCmdMode();
        }
    }

private:
    void Begin() {
        if (!m_begun && m_link != nullptr) {
            m_exchange = m_link->BeginExchange();
        }
        m_begun = true;
    }

    CRadarConnection* m_link;
    bool m_begun = false;
    std::unique_ptr<CLineExchange> m_exchange;
};

} // namespace

std::unique_ptr<IParamDevice> CLinkParamLine::BeginParamExchange() {
    // A press while the link is not connected, waits for a lost port or reconnects it gets the
    // usual "not connected" answer, whatever the line is by the sequence's turn.
    const LinkState state = m_link.State();
    const bool open = state == LinkState::Connected || state == LinkState::Running;
    return std::make_unique<CExchangeParamDevice>(open ? &m_link : nullptr);
}

std::function<void(std::function<void()>)> CLinkParamLine::SequenceHost() {
    return [&link = m_link](std::function<void()> body) { link.Post(std::move(body)); };
}
